/*
 * Checks that the outcome of an HTTP exchange survives being written as bytes and read back.
 * wire::reply, wire::gioFailure and wire::failure each produce the written form, and wire::outcome
 * turns it into a reply or throws the failure it describes. Output that is not exactly one such
 * form must throw as well.
 */
#include "app/lookup/exchange_wire.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/async/gio_awaiter.h"

namespace gloamer {
namespace {

TEST(ExchangeWire, AReplyComesBackAsItWentWithAnyBytes) {
  struct Case {
    const char* name;
    HttpReply reply;
  };
  // The length is given because the bytes include a NUL, at which a plain literal would end.
  const std::string binary("a\0b\n\xff 12 \n", 10);
  const Case cases[] = {
      {"json", {200, "application/json", R"({"daily":{"sunset":["2024-06-21T21:33"]}})"}},
      {"no Content-Type, bytes of every kind", {200, std::nullopt, binary}},
      {"an empty Content-Type and body", {404, "", ""}},
      {"a Content-Type with a newline", {500, "text/plain;\n x=1", "Server error"}},
  };
  for (const Case& c : cases) {
    const HttpReply back = wire::outcome(wire::reply(c.reply));
    EXPECT_EQ(back.status, c.reply.status) << c.name;
    // An absent Content-Type and an empty one must stay distinct, since the charset chosen later
    // depends on it.
    EXPECT_EQ(back.contentType, c.reply.contentType) << c.name;
    EXPECT_EQ(back.body, c.reply.body) << c.name;
  }
}

TEST(ExchangeWire, FailuresComeBackAsTheirKindWithTheirWords) {
  const std::string message = "Could not connect to 127.0.0.1: Connection refused, uri=https://x/";
  try {
    // The error domain travels as its name, because GLib numbers quarks afresh in each process.
    wire::outcome(
        wire::gioFailure(g_quark_to_string(G_IO_ERROR), G_IO_ERROR_CONNECTION_REFUSED, message));
    ADD_FAILURE() << "no GIO failure";
  } catch (const GioError& e) {
    EXPECT_TRUE(e.matches(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED));
    EXPECT_EQ(e.what(), message);
  }
  try {
    wire::outcome(wire::failure("too many redirects"));
    ADD_FAILURE() << "no failure";
  } catch (const GioError&) {
    // Handlers are tried in order, so this one has to stand before the more general one.
    ADD_FAILURE() << "a plain failure came back as a GIO one";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "too many redirects");
  }
}

// A process that died, or wrote something else, is a failure of its own,
// never a reply.
TEST(ExchangeWire, OutputOfAnotherFormIsAFailure) {
  const std::string whole = wire::reply({200, "application/json", "{}"});
  // One byte too few and one too many both fail, so the lengths must match exactly: a header
  // ending in 99 with two bytes after it is refused.
  for (const std::string& written :
       {std::string(), std::string("reply"), whole.substr(0, whole.size() - 1), whole + "x",
        std::string("reply 200 0 0 -1\n"), std::string("reply 200 0 0 99\n{}"),
        std::string("other 1\nx"), std::string("reply 200 x 0 2\n{}")}) {
    EXPECT_THROW(wire::outcome(written), std::runtime_error) << written;
  }
}

}  // namespace
}  // namespace gloamer
