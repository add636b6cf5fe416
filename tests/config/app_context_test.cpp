/*
 * Checks the configuration record built for the program, the main window's settings, and which
 * texts the semantic version parser accepts or rejects.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

namespace kvt {
namespace {

TEST(AppContext, ConfigurationRecord) {
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  const AppConfig& config = context->config;
  EXPECT_EQ(config.product_name, "云织匣");
  EXPECT_EQ(config.version.to_string(), "0.1.0");
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1500);
  EXPECT_EQ(main.min_width, 1500);  // the configured size cannot be shrunk
  EXPECT_EQ(main.min_height, 800);
  EXPECT_TRUE(main.center && main.visible && main.resizable && !main.transparent);
  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"velmor-58173620"});
  EXPECT_EQ(context->package.crate_name, "kvt_lib");
}

TEST(SemanticVersion, ParsesAndRejects) {
  // Pre-release and build parts both survive: to_string gives back the input, while pre_release
  // holds only the text between '-' and '+'.
  auto v = SemanticVersion::parse("1.22.333-beta.1+build5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  EXPECT_EQ(v->pre_release, "beta.1");
  EXPECT_EQ(v->to_string(), "1.22.333-beta.1+build5");
  // Rejected in turn: empty text, one part, two parts, a non-numeric part, a leading zero, and an
  // empty middle part.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1..3"}) {
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace kvt
