#include "Platform/Net/URLResponse.h"

#include <gtest/gtest.h>

#include <thread>

namespace plat {
namespace {

URLResponse sample() {
  return URLResponse(URL::URLWithString("https://example.com/a"), 200,
                     {{"Content-Type", " Text/HTML; charset=utf-8"},
                      {"X-Part", "1"},
                      {"Set-Cookie", "a=1, expires=Wed, 01 Jan 2031 00:00:00 GMT"},
                      {"content-length", "12"},
                      {"x-part", "2"},
                      {"set-cookie", "b=2"}});
}

// A single field is answered from the lines, the whole map is made on first
// use: both must agree, in any letter case, with repeated fields joined.
TEST(URLResponseTest, FieldLookupsAgreeWithTheFieldMap) {
  const URLResponse response = sample();
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"X-Part", "1, 2"},
      {"X-PART", "1, 2"},
      {"content-type", " Text/HTML; charset=utf-8"},
      {"Content-Length", "12"},
      {"Set-Cookie", "a=1, expires=Wed, 01 Jan 2031 00:00:00 GMT, b=2"},
      {"X-Par", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(response.valueForHeaderField(c.name), c.value);
    const auto& fields = response.allHeaderFields();
    auto it = fields.find(c.name);
    EXPECT_EQ(it == fields.end() ? std::nullopt : std::optional<std::string>(it->second), c.value);
  }
  // A field keeps the spelling it first came with.
  EXPECT_EQ(response.allHeaderFields().size(), 4u);
  EXPECT_EQ(response.allHeaderFields().find("x-part")->first, "X-Part");
  EXPECT_EQ(response.allHeaderFields().find("SET-COOKIE")->first, "Set-Cookie");
  EXPECT_EQ(response.valuesForHeaderField("SET-COOKIE"),
            (std::vector<std::string>{"a=1, expires=Wed, 01 Jan 2031 00:00:00 GMT", "b=2"}));
  EXPECT_EQ(response.MIMEType(), "text/html");
  EXPECT_EQ(response.expectedContentLength(), 12);

  const URLResponse none;
  EXPECT_TRUE(none.allHeaderFields().empty());
  EXPECT_FALSE(none.valueForHeaderField("X-Part"));
}

// Header lines gathered as they come off the wire answer as the same
// fields given one by one: blanks and line ends trimmed, lines without ":"
// skipped, repeated fields joined.
TEST(URLResponseTest, HeaderBlockAnswersAsTheSameFieldsGivenAsLines) {
  const std::string block =
      "Content-Type: \t Text/Plain ;q=1 \r\n"
      "X-Empty:\r\n"
      "X-Blank: \t  \r\n"
      "no colon here\r\n"
      "Set-Cookie: a=1, b=2\r\n"
      "  X-Padded  :  v : w \t\r\n"
      "content-length: 42\n"
      "set-cookie: c=3\r\n"
      "CONTENT-TYPE: text/html\r\n";
  const URL url = URL::URLWithString("http://example.com/x");
  URLResponse::HeaderBlock lines;
  for (size_t begin = 0; begin < block.size();) {
    const size_t end = block.find('\n', begin) + 1;
    lines.addLine(std::string_view(block).substr(begin, end - begin));
    begin = end;
  }
  const URLResponse fromBlock = URLResponse::responseWithHeaderBlock(url, 203, std::move(lines));
  const URLResponse fromLines(url, 203,
                              {{"Content-Type", "Text/Plain ;q=1"},
                               {"X-Empty", ""},
                               {"X-Blank", ""},
                               {"Set-Cookie", "a=1, b=2"},
                               {"X-Padded", "v : w"},
                               {"content-length", "42"},
                               {"set-cookie", "c=3"},
                               {"CONTENT-TYPE", "text/html"}});
  EXPECT_EQ(fromBlock.headerLines(), fromLines.headerLines());
  EXPECT_EQ(fromBlock.allHeaderFields(), fromLines.allHeaderFields());
  for (const char* name : {"content-type", "X-Empty", "x-blank", "x-padded", "Set-Cookie", "Content-Length", "no colon here", "X"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fromBlock.valueForHeaderField(name), fromLines.valueForHeaderField(name));
    EXPECT_EQ(fromBlock.valuesForHeaderField(name), fromLines.valuesForHeaderField(name));
  }
  EXPECT_EQ(fromBlock.valueForHeaderField("X-Empty"), "");
  EXPECT_EQ(fromBlock.valuesForHeaderField("set-cookie"), (std::vector<std::string>{"a=1, b=2", "c=3"}));
  // Two Content-Type fields read as their joined value, as the map has it.
  EXPECT_EQ(fromBlock.MIMEType(), "text/plain");
  EXPECT_EQ(fromBlock.MIMEType(), fromLines.MIMEType());
  EXPECT_EQ(fromBlock.expectedContentLength(), 42);
  EXPECT_EQ(fromBlock.statusCode(), 203);
  EXPECT_EQ(fromBlock.url(), url);

  const URLResponse empty = URLResponse::responseWithHeaderBlock(url, 204, {});
  EXPECT_TRUE(empty.headerLines().empty());
  EXPECT_EQ(empty.expectedContentLength(), -1);
  EXPECT_EQ(empty.MIMEType(), "");
}

// Only a blank line ends the header: a field, an empty field or a line
// without ":" does not, and the blank line adds no field.
TEST(URLResponseTest, HeaderBlockTellsTheBlankLineThatEndsTheHeader) {
  const struct {
    const char* line;
    bool moreToCome;
    size_t fields;
  } cases[] = {
      {"\r\n", false, 0},       {"\n", false, 0},          {" \t \r\n", false, 0},   {"", false, 0},
      {"X-A: 1\r\n", true, 1},  {"X-Empty:\r\n", true, 1}, {"no colon\r\n", true, 0}, {":\r\n", true, 1},
      {"  X-B : 2 \n", true, 1},
  };
  const URL url = URL::URLWithString("http://example.com/x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    URLResponse::HeaderBlock block;
    EXPECT_EQ(block.addLine(c.line), c.moreToCome);
    EXPECT_EQ(URLResponse::responseWithHeaderBlock(url, 200, std::move(block)).headerLines().size(), c.fields);
  }
}

// A transfer keeps one block for all the responses of its exchange: made
// ahead of the first line or not, cleared at an interim response's end,
// and taken by each response it makes. No response may see another's
// fields, nor change once a later one is gathered in the same block.
TEST(URLResponseTest, HeaderBlockGivesEachResponseOnlyItsOwnFields) {
  const URL url = URL::URLWithString("http://example.com/x");
  for (const bool reservedAhead : {false, true}) {
    SCOPED_TRACE(reservedAhead ? "reserved ahead" : "made at the first line");
    URLResponse::HeaderBlock block;
    if (reservedAhead) block.reserve();
    // An interim answer's fields, then the header of the real one.
    block.addLine("X-Interim: 1\r\n");
    block.clear();
    block.addLine("Content-Type: text/plain\r\n");
    block.addLine("Authorization-Info: first\r\n");
    const URLResponse first = URLResponse::responseWithHeaderBlock(url, 401, std::move(block));
    // The same block, moved from, gathers the next response on its own.
    block.clear();
    block.addLine("Content-Length: 7\r\n");
    const URLResponse second = URLResponse::responseWithHeaderBlock(url, 200, std::move(block));
    const URLResponse third = URLResponse::responseWithHeaderBlock(url, 204, std::move(block));

    EXPECT_EQ(first.headerLines(), (std::vector<std::pair<std::string, std::string>>{
                                       {"Content-Type", "text/plain"}, {"Authorization-Info", "first"}}));
    EXPECT_EQ(first.statusCode(), 401);
    EXPECT_FALSE(first.valueForHeaderField("X-Interim"));
    EXPECT_EQ(first.expectedContentLength(), -1);
    EXPECT_EQ(second.headerLines(), (std::vector<std::pair<std::string, std::string>>{{"Content-Length", "7"}}));
    EXPECT_EQ(second.statusCode(), 200);
    EXPECT_EQ(second.expectedContentLength(), 7);
    EXPECT_FALSE(second.valueForHeaderField("Authorization-Info"));
    EXPECT_TRUE(third.headerLines().empty());
    EXPECT_EQ(third.statusCode(), 204);
  }
}

// A header past the room a response keeps for a usual one (long values,
// many fields, repeated ones) keeps every field, in order, and so does the
// next response gathered in the same block after it.
TEST(URLResponseTest, HeaderBlockKeepsEveryFieldOfALargeHeader) {
  const URL url = URL::URLWithString("http://example.com/x");
  for (const size_t count : {size_t{1}, size_t{15}, size_t{17}, size_t{60}}) {
    for (const size_t valueSize : {size_t{0}, size_t{9}, size_t{200}}) {
      SCOPED_TRACE(std::to_string(count) + " fields of " + std::to_string(valueSize) + " bytes");
      URLResponse::HeaderBlock block;
      block.reserve();
      std::vector<std::pair<std::string, std::string>> expected;
      for (size_t i = 0; i < count; ++i) {
        // Every third field repeats the name before it.
        const std::string name = "X-Field-" + std::to_string(i % 3 == 2 ? i - 1 : i);
        const std::string value = std::string(valueSize, static_cast<char>('a' + i % 26)) + std::to_string(i);
        EXPECT_TRUE(block.addLine(name + ": " + value + "\r\n"));
        expected.emplace_back(name, value);
      }
      EXPECT_FALSE(block.addLine("\r\n"));
      const URLResponse first = URLResponse::responseWithHeaderBlock(url, 200, std::move(block));
      block.clear();
      block.addLine("Content-Length: 3\r\n");
      const URLResponse second = URLResponse::responseWithHeaderBlock(url, 200, std::move(block));
      EXPECT_EQ(first.headerLines(), expected);
      std::vector<std::string> repeated;
      for (size_t i = 1; i < std::min<size_t>(count, 3); ++i) repeated.push_back(expected[i].second);
      EXPECT_EQ(first.valuesForHeaderField("x-field-1"), repeated);
      EXPECT_EQ(second.headerLines(), (std::vector<std::pair<std::string, std::string>>{{"Content-Length", "3"}}));
      EXPECT_EQ(second.expectedContentLength(), 3);
    }
  }
}

TEST(URLResponseTest, CopiesMakeTheSharedMapOnceAcrossThreads) {
  const URLResponse response = sample();
  std::vector<std::thread> threads;
  std::vector<size_t> sizes(4);
  for (size_t i = 0; i < sizes.size(); ++i) {
    threads.emplace_back([copy = response, &sizes, i] { sizes[i] = copy.allHeaderFields().size(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(sizes, (std::vector<size_t>(4, 4u)));
  EXPECT_EQ(&response.allHeaderFields(), &URLResponse(response).allHeaderFields());
}

}  // namespace
}  // namespace plat
