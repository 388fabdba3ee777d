// What a window host knows about a command call that the page cannot tell it, and the check that
// an answer still has its document to go to. Both window hosts (ui/gtk/, ui/webview2/) use these;
// the core reads the call's text and decides (app::CommandBridge).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orivane::platform::ui {

// Who posted a call, as the host learnt it where the page's own scripts cannot change it.
struct PageCallSender {
  // The calling document's address as the webview names it; empty when the host has none.
  std::string document_url;
  // The calling document's security origin, as the document itself has it: "null" for an opaque
  // origin (a sandboxed frame, a data: document), whatever its address. Empty when the host
  // cannot read it; the core then goes by the address, for the top document only.
  std::string security_origin;
  // Sent from a frame inside the page rather than from the page's top document.
  bool from_frame = false;
};

// Counts the documents one frame (or the page's top) has shown, so that an answer reaches only
// the document that made the call: a folder path chosen for the studio is no business of a page
// that replaced it. Thread: main, for counting and checking alike.
class DocumentCount {
 public:
  class Ticket {
   public:
    // The document the ticket was taken for is still the one shown.
    bool still_shown() const { return count_ && *count_ == document_; }

   private:
    friend class DocumentCount;
    Ticket(std::shared_ptr<const std::uint64_t> count, std::uint64_t document)
        : count_(std::move(count)), document_(document) {}
    std::shared_ptr<const std::uint64_t> count_;
    std::uint64_t document_ = 0;
  };

  // A new document took the place of the one shown.
  void new_document() { ++*count_; }
  // For the document shown now.
  Ticket ticket() const { return Ticket(count_, *count_); }

 private:
  std::shared_ptr<std::uint64_t> count_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace orivane::platform::ui
