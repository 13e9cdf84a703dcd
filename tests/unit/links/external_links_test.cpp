#include "app/external_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "context/app_config.hpp"

namespace quilva {
namespace {

// Marks a row that must be accepted; every other value is the rejection text the row expects.
constexpr std::string_view kAccepted = "";

// One link, the label shown by SCOPED_TRACE when it fails, and the outcome expected.
struct Case {
  const char* label;
  std::string_view url;
  std::string_view outcome;  // kAccepted, or the rejection text
};

// The tests look at the bytes as received, in a fixed order: scheme, authority characters,
// port, host. Each row names what it is there to catch.
const Case kCases[] = {
    // Links to the maker's pages.
    {"a page with path, query and fragment after the first '/'", "https://quilva.com.ar/legal/terminos?v=2#uso",
     kAccepted},
    {"the www form", "https://www.quilva.com.ar/privacidad", kAccepted},
    {"a sub-domain", "https://legales.quilva.com.ar/x", kAccepted},
    {"a sub-domain several levels deep", "https://a.b.c.www.quilva.com.ar/x", kAccepted},
    {"the default port written out", "https://quilva.com.ar:443/legal", kAccepted},
    {"no path at all", "https://quilva.com.ar", kAccepted},
    {"no path, with the default port", "https://quilva.com.ar:443", kAccepted},
    {"capitals in the host", "https://Legales.QUILVA.Com.Ar/Terminos", kAccepted},
    {"a '.' and the domain alone", "https://.quilva.com.ar/", kAccepted},
    {"empty labels are not looked at", "https://a..quilva.com.ar/", kAccepted},
    {"'@', '\\', ':' after the first '/'", "https://quilva.com.ar/a@b\\c:d?e#f", kAccepted},

    // Not https, byte for byte.
    {"the scheme in capitals", "HTTPS://quilva.com.ar/", kHttpsOnly},
    {"the scheme capitalised", "Https://quilva.com.ar/", kHttpsOnly},
    {"plain http", "http://quilva.com.ar/", kHttpsOnly},
    {"another scheme", "javascript:alert(1)", kHttpsOnly},
    {"a space before the scheme", " https://quilva.com.ar/", kHttpsOnly},
    {"one slash", "https:/quilva.com.ar/", kHttpsOnly},
    {"the empty text", "", kHttpsOnly},

    // Authority empty or holding a character that moves the host.
    {"the prefix alone", "https://", kDomainNotAllowed},
    {"the prefix and a '/'", "https:///", kDomainNotAllowed},
    {"a third slash before the host", "https:///quilva.com.ar/", kDomainNotAllowed},
    {"user information", "https://usuario@quilva.com.ar/", kDomainNotAllowed},
    {"the maker's domain as user information", "https://quilva.com.ar@otro.example/", kDomainNotAllowed},
    {"user information, whatever the port", "https://usuario@otro.example:8443/", kDomainNotAllowed},
    {"a query right after the host", "https://quilva.com.ar?x=1", kDomainNotAllowed},
    {"a fragment right after the host", "https://quilva.com.ar#arriba", kDomainNotAllowed},
    {"a backslash before the first '/'", "https://otro.example\\.quilva.com.ar/", kDomainNotAllowed},

    // Port: only the exact text "443", judged before the host.
    {"an empty port before the path", "https://quilva.com.ar:/legal", kPortNotAllowed},
    {"an empty port at the end", "https://quilva.com.ar:", kPortNotAllowed},
    {"443 with a leading zero", "https://quilva.com.ar:0443/", kPortNotAllowed},
    {"443 with a sign", "https://quilva.com.ar:+443/", kPortNotAllowed},
    {"another port", "https://quilva.com.ar:8443/", kPortNotAllowed},
    {"a further ':' after 443", "https://quilva.com.ar:443:443/", kPortNotAllowed},
    {"an unknown host with a bad port", "https://otro.example:8080/", kPortNotAllowed},
    {"a bracketed IPv6 host", "https://[::1]/", kPortNotAllowed},
    {"a bracketed IPv6 host with 443", "https://[::1]:443/", kPortNotAllowed},

    // Host.
    {"another site", "https://otro.example/", kDomainNotAllowed},
    {"the domain's text without a '.' before it", "https://falsoquilva.com.ar/", kDomainNotAllowed},
    {"a '.' after the domain", "https://quilva.com.ar./", kDomainNotAllowed},
    {"the domain as a middle label of another site", "https://quilva.com.ar.otro.example/", kDomainNotAllowed},
    {"only the top of the domain", "https://com.ar/", kDomainNotAllowed},
    {"an empty host with the default port", "https://:443/", kDomainNotAllowed},
    {"a non-ASCII capital is not folded", "https://qu\xC4\xB0lva.com.ar/", kDomainNotAllowed},
};

// The table's order matters for reading it: "an unknown host with a bad port" gets the port text,
// showing the port is judged before the host, and "[::1]" fails on its port because its ':' is
// read as the port separator.
TEST(CheckExternalUrl, AcceptsOnlyHttpsLinksToTheMakersSiteOnTheDefaultPort) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto result = check_external_url(c.url);
    // On success the expectation is only that a value is present; the message shows the rejection
    // text if one came back instead.
    if (c.outcome == kAccepted) {
      EXPECT_TRUE(result.has_value()) << c.url << " → " << result.error();
    } else {
      // ASSERT stops the row here, so error() is never read from an accepted result.
      ASSERT_FALSE(result.has_value()) << c.url;
      EXPECT_EQ(result.error(), c.outcome) << c.url;
    }
  }
}

TEST(IsAllowedHost, TakesAnEntryOrAnySubDomainOfItAndNothingElse) {
  EXPECT_TRUE(is_allowed_host("quilva.com.ar"));
  EXPECT_TRUE(is_allowed_host("www.quilva.com.ar"));
  EXPECT_TRUE(is_allowed_host("x.www.quilva.com.ar"));
  // An empty host equals no entry and has no '.' before one.
  EXPECT_FALSE(is_allowed_host(""));
  EXPECT_FALSE(is_allowed_host("wwwquilva.com.ar"));
  // The host comes in already lower-cased; capitals here are a caller's fault, not a match.
  EXPECT_FALSE(is_allowed_host("QUILVA.COM.AR"));
}

TEST(AllowedExternalHosts, NameTheSameSiteAsThePagesContentSecurityPolicy) {
  ASSERT_EQ(kAllowedExternalHosts.size(), 2u);
  EXPECT_EQ(kAllowedExternalHosts[0], kMakerDomain);
  EXPECT_EQ(kAllowedExternalHosts[1], "www." + std::string(kMakerDomain));
}

}  // namespace
}  // namespace quilva
