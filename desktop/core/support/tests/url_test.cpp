#include <gtest/gtest.h>

#include "corvane/url.hpp"

namespace corvane {
namespace {

TEST(UrlSubset, NormalisesSchemeHostAndDefaultPort) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    const char* href;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM:443/x", "https", "example.com", {}, "/x", "https://example.com/x"},
      {"https://relay.example.com:16667/p/a", "https", "relay.example.com", 16667, "/p/a",
       "https://relay.example.com:16667/p/a"},
      {"http://h:80", "http", "h", {}, "/", "http://h/"},
      {"http://h:0443/", "http", "h", 443, "/", "http://h:443/"},
      {"https://h/a/./b/../c/d", "https", "h", {}, "/a/c/d", "https://h/a/c/d"},
      // Escaped dots are a name to the fetcher, not a step up, so they are kept.
      {"https://h/a/%2e%2E/d", "https", "h", {}, "/a/%2e%2E/d", "https://h/a/%2e%2E/d"},
      // A trailing dot stays: it names the host the request goes to.
      {"https://h.example./x", "https", "h.example.", {}, "/x", "https://h.example./x"},
      {"https:///h/x", "https", "h", {}, "/x", "https://h/x"},
      {"https://[::1]:8443/x", "https", "[::1]", 8443, "/x", "https://[::1]:8443/x"},
      {"https://[FE80::A]/", "https", "[fe80::a]", {}, "/", "https://[fe80::a]/"},
      {"  https://h/a b\t\n ", "https", "h", {}, "/a%20b", "https://h/a%20b"},
      {"https://192.168.1.20:8080/x", "https", "192.168.1.20", 8080, "/x",
       "https://192.168.1.20:8080/x"},
      {"corvane.app://callback?code=1",
       "corvane.app",
       "callback",
       {},
       "",
       "corvane.app://callback?code=1"},
      {"mailto:a@b.c", "mailto", nullptr, {}, "a@b.c", "mailto:a@b.c"},
      {"about:blank", "about", nullptr, {}, "blank", "about:blank"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error().text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->href(), c.href) << c.text;
  }
}

TEST(UrlSubset, SeparatesUserInformationQueryAndFragment) {
  const auto url = parse_url("https://user:pw@h.example/p?q=1&r=2#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->query, "q=1&r=2");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_EQ(url->origin(), "https://h.example");

  const auto password_only = parse_url("https://:pw@h.example/");
  ASSERT_TRUE(password_only.has_value());
  EXPECT_EQ(password_only->username, "");
  EXPECT_EQ(password_only->password, "pw");

  const auto empty_query = parse_url("https://h/?");
  ASSERT_TRUE(empty_query.has_value());
  EXPECT_EQ(empty_query->query, "");
  EXPECT_EQ(empty_query->fragment, std::nullopt);

  const auto empty_fragment = parse_url("https://h/p#");
  ASSERT_TRUE(empty_fragment.has_value());
  EXPECT_EQ(empty_fragment->query, std::nullopt);
  EXPECT_EQ(empty_fragment->fragment, "");
}

TEST(UrlSubset, RefusesWhatItCannotReadExactly) {
  for (const char* text : {"", "/relative", "example.com/x", "https://", "https://h:99999/",
                           "https://h:12a/", "https://exa mple.com/", "https://ex%41mple.com/",
                           "https://b\xC3\xBC"
                           "cher.de/",
                           "http://1.2.3/", "http://01.2.3.4/", "http://256.1.1.1/",
                           "http://0x7f.0.0.1/", "1http://h/"})
    EXPECT_FALSE(parse_url(text).has_value()) << text;
}

// Forms a browser and the HTTP client would send to different hosts: the
// address is refused rather than read one way and fetched the other.
TEST(UrlSubset, RefusesWhatTheFetcherWouldReadAsAnotherHost) {
  for (const char* text : {
           "https://trusted.example\\@other.example/",  // a path to one, userinfo to the other
           "https://h\\a\\b",             // a backslash is no separator to the fetcher
           "https://a@b@other.example/",  // which "@" ends the userinfo
           "https://tr%75sted.example/",  // the fetcher decodes escapes in a host
           "http://1.2.3/",               // short IPv4 forms widen differently
           "http://0177.0.0.1/",          // octal
           "https://[fe80::1%25eth0]/",   // an interface zone
           "https:other.example/x",       // a special scheme without a slash
       })
    EXPECT_FALSE(parse_url(text).has_value()) << text;
}

TEST(UrlSubset, UserInformationNeverBecomesTheHost) {
  const auto url = parse_url("https://other.example:pw@trusted.example/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "trusted.example");
  EXPECT_EQ(url->username, "other.example");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->origin(), "https://trusted.example");
}

}  // namespace
}  // namespace corvane
