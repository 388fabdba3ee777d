/*
 * Runs each page call by name. Synchronous handlers run at once; asynchronous ones are posted to
 * the WorkerPool, whose threads take tasks from one shared queue. Both paths go through
 * run_guarded, so a thrown exception becomes a rejection.
 */
#include "page_api/dispatcher.h"

#include <exception>

#include "page_api/messages.h"

namespace orivane::page_api {
namespace {

// Exceptions never cross a module boundary: a handler that throws answers with its text.
CommandResult run_guarded(const ArgumentHandler& handler, const nlohmann::json& args) {
  try {
    return handler(args);
  } catch (const std::exception& error) {
    return Error{error.what()};
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set and the queue cleared under the lock, so a waking worker returns instead of
    // starting a queued task; running tasks finish before join returns.
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wakeups, and stopping_ is checked before the queue.
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock, so a task that waits does not hold up post or the other workers.
    task();
  }
}

Dispatcher::Dispatcher(std::vector<CommandDefinition> table, WorkerPool& workers)
    : workers_(workers) {
  // Rows start with no handler, so dispatch rejects them until one is attached.
  for (auto& command : table) commands_[std::move(command.name)] = Entry{command.async, nullptr};
}

void Dispatcher::set_handler(std::string_view name, CommandHandler handler) {
  if (!handler) return;
  auto found = commands_.find(name);
  if (found == commands_.end()) return;
  found->second.handler = [handler = std::move(handler)](const nlohmann::json&) {
    return handler();
  };
  found->second.reads_arguments = false;
}

void Dispatcher::set_handler_with_arguments(std::string_view name, ArgumentHandler handler) {
  auto found = commands_.find(name);
  if (found == commands_.end()) return;
  found->second.handler = std::move(handler);
  found->second.reads_arguments = true;
}

void Dispatcher::add_command(CommandDefinition command, ArgumentHandler handler) {
  // Replaces any row of the same name, async flag included.
  commands_[std::move(command.name)] = Entry{command.async, std::move(handler), true};
}

void Dispatcher::dispatch(std::string_view name, const nlohmann::json& args, Reply reply) const {
  auto found = commands_.find(name);
  if (found == commands_.end() || !found->second.handler) {
    reply(Error{missing_command_message(name)});
    return;
  }
  const Entry& entry = found->second;
  if (!entry.async) {
    reply(run_guarded(entry.handler, args));
    return;
  }
  // The handler and args are copied into the task, so it does not depend on the table entry or the
  // caller's JSON after dispatch returns.
  workers_.post([handler = entry.handler, args, reply = std::move(reply)] {
    reply(run_guarded(handler, args));
  });
}

}  // namespace orivane::page_api
