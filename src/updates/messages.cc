/*
 * Builds the update texts that take a value, each by plain string concatenation; the fixed texts
 * are constants declared beside these functions. The HTTP wording is layered: reason_phrase feeds
 * status_text, which feeds download_failed_message. The going-back texts place the version after a
 * fixed phrase.
 */
#include "updates/messages.h"

namespace orivane::updates {

// For example, ("platform entry", "url") gives: the platform entry has no "url".
std::string member_missing_message(std::string_view where, std::string_view name) {
  return "the " + std::string(where) + " has no \"" + std::string(name) + "\"";
}

// For example, ("release JSON", "signature") gives: "signature" in the release JSON is not a
// string.
std::string member_not_text_message(std::string_view where, std::string_view name) {
  return "\"" + std::string(name) + "\" in the " + std::string(where) + " is not a string";
}

std::string release_version_invalid_message(std::string_view version_text) {
  return "the release version \"" + std::string(version_text) + "\" is not a semantic version";
}

// Each key is quoted and joined with ", " inside brackets, so the Windows keys give
// ["windows-x86_64-nsis", "windows-x86_64"] and an empty span gives [].
std::string platforms_missing_message(std::span<const std::string_view> keys) {
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + std::string(keys[i]) + "\"";
  }
  list += "]";
  return "None of the fallback platforms `" + list +
         "` were found in the response `platforms` object";
}

std::string endpoint_not_https_message(std::string_view endpoint) {
  return "the update endpoint \"" + std::string(endpoint) + "\" is not an HTTPS URL";
}

std::string running_version_invalid_message(std::string_view version_text) {
  return "the running version \"" + std::string(version_text) + "\" is not a semantic version";
}

std::string unknown_install_mode_message(std::string_view mode) {
  return "unknown install mode \"" + std::string(mode) + "\"";
}

// The ids are inserted as given; verify_minisign passes them already formatted by key_id_text.
std::string other_key_message(std::string_view signature_key_id, std::string_view expected_key_id) {
  return "the update was signed with another key (key id " + std::string(signature_key_id) +
         ", expected " + std::string(expected_key_id) + ")";
}

// The limit is printed in bytes, so 63 KiB appears as 64512.
std::string legacy_signature_too_long_message(std::size_t max_bytes) {
  return "a legacy minisign signature can be checked only for files of at most " +
         std::to_string(max_bytes) +
         " bytes; sign the release in minisign's default (prehashed) form";
}

// signed_for comes first and announced second; swapping the arguments would reverse the claim in
// the text.
std::string signed_for_other_version_message(std::string_view signed_for,
                                             std::string_view announced) {
  return "The update was signed for version " + std::string(signed_for) +
         " but the update endpoint announced version " + std::string(announced) +
         ". The endpoint response may have been tampered with to force installing a "
         "different release.";
}

// Only the codes listed here have a phrase. Any other value, including a negative one or a code
// such as 306, falls to the default and returns an empty view.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// For example, 503 gives "503 Service Unavailable", while an unlisted 299 gives just "299". There
// is no trailing space, because the phrase is added only when it is non-empty.
std::string status_text(int status) {
  const std::string_view phrase = reason_phrase(status);
  std::string text = std::to_string(status);
  if (!phrase.empty()) text += " " + std::string(phrase);
  return text;
}

std::string download_failed_message(int status) {
  return "Download request failed with status: " + status_text(status);
}

// For example, 1000 and 4096 give: the download ended after 1000 of 4096 bytes.
std::string download_cut_short_message(std::uint64_t received, std::uint64_t total) {
  return "the download ended after " + std::to_string(received) + " of " + std::to_string(total) +
         " bytes";
}

// The version is appended directly after the fixed phrase, with no separator beyond the phrase's
// own trailing space.
std::string go_back_button_text(std::string_view version) {
  return "ارجع إلى الإصدار " + std::string(version);
}

// The version follows the phrase, then a colon, a space and the reason; version 0.2.7 with reason
// R ends in "0.2.7: R".
std::string go_back_failed_message(std::string_view version, std::string_view reason) {
  return "تعذر الرجوع إلى الإصدار " + std::string(version) + ": " + std::string(reason);
}

// Written in English for the log, unlike the two page texts above it.
std::string kept_version_not_removed_note(std::string_view version, std::string_view reason) {
  return "the previous version " + std::string(version) + " could not be removed: " +
         std::string(reason);
}

}  // namespace orivane::updates
