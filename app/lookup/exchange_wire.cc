/*
 * Writes an outcome as a header line of words and byte counts followed by the raw pieces, and
 * reads it back. The three writers share framed(); outcome() walks the same layout with a Reader,
 * which must take numbers and pieces in the order they were written, since nothing labels them.
 * Text that strays from the layout ends in malformed().
 */
#include "app/lookup/exchange_wire.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "app/async/gio_awaiter.h"

namespace gloamer::wire {

namespace {

// A header line of words, then the pieces its lengths name.
std::string framed(const std::string& kind, const std::vector<std::string>& numbers,
                   const std::vector<std::string_view>& pieces) {
  // Status 200, type "text/plain" and body "hi" give "reply 200 1 10 2", a newline, then
  // "text/plainhi".
  std::string out = kind;
  for (const std::string& n : numbers) {
    out += ' ' + n;
  }
  for (const std::string_view piece : pieces) {
    out += ' ' + std::to_string(piece.size());
  }
  out += '\n';
  for (const std::string_view piece : pieces) {
    out += piece;
  }
  return out;
}

[[noreturn]] void malformed() { throw std::runtime_error("the lookup's process gave no reply"); }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    const size_t end = text_.find('\n');
    if (end == std::string_view::npos) {
      malformed();
    }
    header_ = text_.substr(0, end);
    body_ = end + 1;
  }

  std::string_view word() {
    while (!header_.empty() && header_.front() == ' ') {
      header_.remove_prefix(1);
    }
    // For the last word find gives npos, which min cuts to the header's length.
    const size_t end = std::min(header_.find(' '), header_.size());
    const std::string_view w = header_.substr(0, end);
    header_.remove_prefix(end);
    if (w.empty()) {
      malformed();
    }
    return w;
  }

  long long number() {
    const std::string_view w = word();
    long long value = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
    // The whole word must be a number: "12x" stops early, and an overflow sets ec.
    if (ec != std::errc() || end != w.data() + w.size() || value < 0) {
      malformed();
    }
    return value;
  }

  // The next piece, its length read from the header.
  std::string piece() {
    const auto length = static_cast<size_t>(number());
    // Compared with the bytes left, not added to body_, so that a huge length cannot wrap past the
    // check.
    if (length > text_.size() - body_) {
      malformed();
    }
    std::string out(text_.substr(body_, length));
    body_ += length;
    return out;
  }

  void end() const {
    if (body_ != text_.size()) {
      malformed();
    }
  }

 private:
  std::string_view text_;
  std::string_view header_;
  size_t body_ = 0;
};

}  // namespace

std::string reply(const HttpReply& reply) {
  return framed("reply", {std::to_string(reply.status), reply.contentType ? "1" : "0"},
                {reply.contentType.value_or(""), reply.body});
}

std::string gioFailure(const std::string& domain, int code, const std::string& message) {
  return framed("gio", {std::to_string(code)}, {domain, message});
}

std::string failure(const std::string& message) { return framed("failure", {}, {message}); }

HttpReply outcome(std::string_view written) {
  Reader in(written);
  const std::string_view kind = in.word();
  if (kind == "reply") {
    HttpReply reply;
    reply.status = static_cast<unsigned>(in.number());
    const bool hasType = in.number() != 0;
    // Written even when the flag is 0, so it is read regardless to reach the body; the flag tells
    // an absent type from an empty one.
    std::string type = in.piece();
    if (hasType) {
      reply.contentType = std::move(type);
    }
    reply.body = in.piece();
    in.end();
    return reply;
  }
  if (kind == "gio") {
    const auto code = static_cast<int>(in.number());
    const std::string domain = in.piece();
    const std::string message = in.piece();
    in.end();
    // Quark numbers differ between processes, so the domain travels by name.
    throw GioError(g_quark_from_string(domain.c_str()), code, message);
  }
  if (kind == "failure") {
    const std::string message = in.piece();
    in.end();
    throw std::runtime_error(message);
  }
  malformed();
}

}  // namespace gloamer::wire
