#include "updates/manifest.h"

#include <nlohmann/json.hpp>

namespace orivane::updates {
namespace {

constexpr std::string_view kLinuxKeys[] = {"linux-x86_64"};
constexpr std::string_view kWindowsKeys[] = {"windows-x86_64-nsis", "windows-x86_64"};

using nlohmann::json;

Result<std::string> string_member(const json& object, const char* name, const char* where) {
  const auto found = object.find(name);
  if (found == object.end()) return Error{std::string("the ") + where + " has no \"" + name + "\""};
  if (!found->is_string())
    return Error{std::string("\"") + name + "\" in the " + where + " is not a string"};
  return found->get<std::string>();
}

std::string missing_platforms_text(std::span<const std::string_view> keys) {
  std::string list = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + std::string(keys[i]) + "\"";
  }
  list += "]";
  return "None of the fallback platforms `" + list +
         "` were found in the response `platforms` object";
}

}  // namespace

std::span<const std::string_view> platform_keys(platform::TargetOs os) {
  if (os == platform::TargetOs::kWindows) return kWindowsKeys;
  return kLinuxKeys;
}

namespace {

// Why `manifest` cannot be a release JSON at all, if it cannot.
std::optional<Error> not_an_object(const json& manifest) {
  if (manifest.is_discarded()) return Error{"the release JSON is not valid JSON"};
  if (!manifest.is_object()) return Error{"the release JSON is not an object"};
  return std::nullopt;
}

Result<Version> manifest_version(const json& manifest) {
  auto version_text = string_member(manifest, "version", "release JSON");
  if (!version_text) return version_text.error();
  const std::optional<Version> version = parse_version(*version_text);
  if (!version)
    return Error{"the release version \"" + *version_text + "\" is not a semantic version"};
  return *version;
}

Result<Release> release_of(const json& manifest, const Version& version,
                           std::span<const std::string_view> keys) {
  Release release;
  release.version = version.text();

  const json* entry = &manifest;
  const char* where = "release JSON";
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return Error{"\"platforms\" in the release JSON is not an object"};
    entry = nullptr;
    for (std::string_view key : keys) {
      const auto found = platforms->find(std::string(key));
      if (found != platforms->end()) {
        entry = &*found;
        break;
      }
    }
    if (!entry) return Error{missing_platforms_text(keys)};
    if (!entry->is_object())
      return Error{"the platform entry of the release JSON is not an object"};
    where = "platform entry";
  }
  auto url = string_member(*entry, "url", where);
  if (!url) return url.error();
  auto signature = string_member(*entry, "signature", where);
  if (!signature) return signature.error();
  release.download_url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

}  // namespace

Result<Release> parse_manifest(std::string_view text, std::span<const std::string_view> keys) {
  const json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (auto error = not_an_object(manifest)) return *error;
  auto version = manifest_version(manifest);
  if (!version) return version.error();
  return release_of(manifest, *version, keys);
}

Result<std::optional<Release>> choose_release(std::string_view text,
                                              std::span<const std::string_view> keys,
                                              const Version& current, bool allow_downgrades) {
  const json manifest = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (auto error = not_an_object(manifest)) return *error;
  auto version = manifest_version(manifest);
  if (!version) return version.error();
  // A release that is not offered is no news, whatever the rest of the manifest holds.
  if (!should_offer(*version, current, allow_downgrades)) return std::optional<Release>();
  auto release = release_of(manifest, *version, keys);
  if (!release) return release.error();
  return std::optional<Release>(std::move(*release));
}

bool should_offer(const Version& remote, const Version& current, bool allow_downgrades) {
  return allow_downgrades ? remote != current : remote > current;
}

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

std::string status_text(int status) {
  const std::string_view phrase = reason_phrase(status);
  std::string text = std::to_string(status);
  if (!phrase.empty()) text += " " + std::string(phrase);
  return text;
}

}  // namespace orivane::updates
