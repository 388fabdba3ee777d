// Routes a page's command call to its native handler by exact name: synchronous commands run at
// once on the calling (main) thread, asynchronous ones on a worker thread. Every answer is one
// call of the reply function, with the JSON result or the rejection text.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace orivane::page_api {

// A row of the command table.
struct CommandDefinition {
  std::string name;
  bool async = false;  // async commands run on a worker thread, the others on the main thread
};


using CommandResult = Result<nlohmann::json>;
using CommandHandler = std::function<CommandResult()>;
// A handler that reads the call's arguments: the page's JSON value, null when it gave none.
using ArgumentHandler = std::function<CommandResult(const nlohmann::json& args)>;
// Receives the outcome of one call. Called once, on the main thread for synchronous commands and
// on a worker thread for asynchronous ones.
using Reply = std::function<void(CommandResult)>;

// The asynchronous runtime: a fixed set of worker threads that live as long as the process.
// A task that waits (a dialog, a download) occupies one worker while the others go on.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t workers);
  // Lets running tasks finish and joins the workers; queued tasks that never started are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Thread: any.
  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Dispatcher {
 public:
  // `table` says which commands exist and which of them are asynchronous.
  Dispatcher(std::vector<CommandDefinition> table, WorkerPool& workers);

  // Attaches the handler of a command of the table; a name outside the table is ignored, so a
  // handler can never widen what pages may call. Thread: main, before the first dispatch.
  void set_handler(std::string_view name, CommandHandler handler);
  // The same for a handler that reads the call's arguments (the page API's operations).
  void set_handler_with_arguments(std::string_view name, ArgumentHandler handler);

  // Adds a row to the command table with its handler (the page API's operations, whose rows come
  // from page_api/table.h). Thread: main, before the first dispatch.
  void add_command(CommandDefinition command, ArgumentHandler handler);

  // True when `name` is in the command table. Thread: any.
  bool knows(std::string_view name) const { return commands_.contains(name); }
  // True when `name`'s handler reads the call's arguments (the page API's operations); the six
  // commands ignore theirs, whatever they are. Thread: any.
  bool reads_arguments(std::string_view name) const {
    auto found = commands_.find(name);
    return found != commands_.end() && found->second.reads_arguments;
  }

  // Runs `name`. The arguments reach only a handler set with set_handler_with_arguments: the six
  // commands never see them. A name that is not in the table, or has no handler, is rejected
  // with missing_command_message. Thread: main.
  void dispatch(std::string_view name, const nlohmann::json& args, Reply reply) const;
  void dispatch(std::string_view name, Reply reply) const {
    dispatch(name, nullptr, std::move(reply));
  }

 private:
  struct Entry {
    bool async = false;
    ArgumentHandler handler;
    bool reads_arguments = false;
  };
  std::map<std::string, Entry, std::less<>> commands_;
  WorkerPool& workers_;
};

}  // namespace orivane::page_api
