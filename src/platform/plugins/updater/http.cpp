/*
 * Runs one HTTP GET through a libcurl easy handle whose three callbacks share a Transfer record.
 * on_header reads status lines and Content-Length and may refuse the body before any of it
 * arrives. on_body appends each piece while holding it to the byte limit and to the announced
 * length, and on_progress turns a stop request into an abort. A callback that ends the transfer
 * records why in Transfer::abort, and http_get turns that reason into its error before it looks at
 * libcurl's own code.
 */
#include "platform/plugins/updater/http.h"

#include <strings.h>
#include <memory>

#include <curl/curl.h>

#include "platform/plugins/updater/stopped.h"

namespace quillet::platform::updater {

namespace {

// These deleters let unique_ptr free the easy handle and the header list on every return path of
// http_get.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Why the transfer was ended from one of its callbacks.
enum class Abort { none, callback, over_limit, over_announced, refused_length, stopped };

// This is the user pointer of every callback. It lives on http_get's stack for the whole of
// curl_easy_perform.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  long header_status = 0;  // status of the response whose headers are being read
  Abort abort = Abort::none;
  std::string refusal;  // why check_length refused the announced length
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  // Example: "  42\r\n" trims to "42"; a value of only whitespace gives an empty view.
  return text.substr(first, last - first + 1);
}

// The status code of a status line "HTTP/1.1 200 OK"; 0 when it reads as none.
long status_of(std::string_view line) {
  const auto space = line.find(' ');
  // At least three characters must follow the first space: "HTTP/2 204" yields 204, and "HTTP/1.1
  // 20" yields 0.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char ch : line.substr(space + 1, 3)) {
    if (ch < '0' || ch > '9') return 0;
    status = status * 10 + (ch - '0');
  }
  return status;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A new status line starts the headers of another response (a redirect or an interim 1xx).
  if (line.starts_with("HTTP/")) {
    // Clearing the length here keeps a redirect's Content-Length from being held against the final
    // body in on_body.
    transfer->response.content_length.reset();
    transfer->header_status = status_of(line);
  }
  constexpr std::string_view kName = "content-length:";
  // The header name matches without regard to case; the text after the colon is trimmed before it
  // is parsed.
  if (line.size() >= kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
    transfer->response.content_length = parse_content_length(trim(line.substr(kName.size())));
    // A body announced over the limit is not read at all.
    const bool success = transfer->header_status >= 200 && transfer->header_status <= 299;
    if (success && transfer->response.content_length &&
        *transfer->response.content_length > transfer->request->limits.max_body) {
      transfer->abort = Abort::over_limit;
      // Returning fewer bytes than were given makes libcurl end the transfer with an error.
      return 0;
    }
    if (success && transfer->response.content_length && transfer->request->check_length) {
      if (auto accepted = transfer->request->check_length(*transfer->response.content_length);
          !accepted) {
        transfer->abort = Abort::refused_length;
        transfer->refusal = accepted.error();
        return 0;
      }
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Adds this piece to the bytes already kept, in 64 bits. Example: with max_body 1048576, 1048000
  // kept and a 1000-byte piece make 1049000, which aborts before anything is appended.
  const std::uint64_t total = transfer->response.body.size() + std::uint64_t{bytes};
  if (total > transfer->request->limits.max_body) {
    transfer->abort = Abort::over_limit;
    return 0;
  }
  // A body that runs past its own announced length fails even while it stays under max_body.
  if (transfer->response.content_length && total > *transfer->response.content_length) {
    transfer->abort = Abort::over_announced;
    return 0;
  }
  transfer->response.body.append(data, bytes);
  if (transfer->request->on_chunk) {
    // An exception must not unwind through libcurl's C frames, so any throw from on_chunk becomes
    // an abort.
    try {
      transfer->request->on_chunk(bytes, transfer->response.content_length);
    } catch (...) {
      transfer->abort = Abort::callback;
      return 0;  // stops the transfer
    }
  }
  return bytes;
}

// Called about once a second, also while connecting or waiting for a silent server.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // A nonzero return makes libcurl abort the transfer; the recorded reason lets http_get report it
  // as a stop.
  if (!transfer->request->stop.stop_requested()) return 0;
  transfer->abort = Abort::stopped;
  return 1;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  // Example: "+123" reads as 123, while "", "+" and "12a" read as no length.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // This checks before multiplying that number * 10 + digit stays within 64 bits. Example:
    // 18446744073709551615 is accepted; the same number with a last digit of 6 is not.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

Result<HttpResponse> http_get(const HttpRequest& request) {
  // A request that is already stopped fails before a handle is made or a connection is opened.
  if (request.stop.stop_requested()) return stopped_error();
  EasyHandle easy(curl_easy_init());
  if (!easy) return make_error("could not start an HTTP request");
  CURL* curl = easy.get();

  // curl_slist_append with a null list starts a new one and returns null when it fails, which is
  // checked next.
  HeaderList headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  if (!headers) return make_error("could not start an HTTP request");

  Transfer transfer;
  transfer.request = &request;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // libcurl copies string options when they are set, so the temporary may end with this statement.
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  // https only, redirects included: a plain-http hop could serve anything under any name, and a
  // manifest must not make the updater read file:// or other local resources.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.limits.connect.count()));
  // With the defaults, a transfer that gets fewer than 1 byte per second for 60 seconds is given
  // up.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
  // In libcurl a value of 0 means no overall limit, which matches total's default.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.limits.total.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Progress callbacks run only while NOPROGRESS is cleared; without this line on_progress never
  // sees a stop request.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (request.ca_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
    // Clearing CAPATH leaves ca_file as the only trust source, rather than one added to a system
    // directory.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }

  const CURLcode code = curl_easy_perform(curl);
  const std::string limit = std::to_string(request.limits.max_body);
  // The recorded reasons come first, because libcurl reports them only as a generic write or
  // callback abort.
  switch (transfer.abort) {
    case Abort::none:
      break;
    case Abort::callback:
      return make_error("the download was stopped by its callback");
    case Abort::stopped:
      return stopped_error();
    case Abort::refused_length:
      return make_error(transfer.refusal);
    case Abort::over_limit:
      return make_error("the response from " + request.url + " is larger than its limit of " +
                        limit + " bytes");
    case Abort::over_announced:
      return make_error("the response from " + request.url +
                        " is longer than its announced length of " +
                        std::to_string(transfer.response.content_length.value_or(0)) + " bytes");
  }
  if (code != CURLE_OK) {
    // libcurl's detailed message is used when it wrote one into the buffer, and the generic text
    // for the code otherwise.
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    // A URL or redirect whose scheme is not https fails with CURLE_UNSUPPORTED_PROTOCOL.
    if (code == CURLE_UNSUPPORTED_PROTOCOL) reason = "only https is allowed: " + reason;
    return make_error("error sending request for url (" + request.url + "): " + reason);
  }
  // The code is that of the last response, the final hop after any redirects.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace quillet::platform::updater
