/*
 * Builds the compiled-in application context from fixed data: one "main" window from main_window,
 * product name, version, identifier, icon paths, the deep-link scheme from the header, the package
 * record and the grant from default_capability. Parsing the version string is the only step here
 * that can fail.
 */
#include "config/app_context.hpp"

namespace kvt {
namespace {

// The label "main" is the one app_setup looks up and one of the two windows the capability grants
// to. The minimum size equals the start size of 1500 by 800.
WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "云织匣";
  w.width = 1500;
  w.height = 800;
  w.min_width = 1500;
  w.min_height = 800;
  w.center = true;
  return w;
}

}  // namespace

Capability default_capability();  // capability.cpp

Result<AppContext> build_app_context() {
  // A version string that fails to parse is handed back as the failure, and nothing below runs.
  KVT_TRY_ASSIGN(auto version, SemanticVersion::parse("0.1.0"));

  AppContext context;
  context.config.product_name = "云织匣";
  context.config.version = version;
  context.config.identifier = "com.velmor.kvt";
  context.config.windows = {main_window()};
  context.config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.png",    "icons/icon.ico"};
  context.config.deep_link_schemes = {std::string(kDeepLinkScheme)};
  context.config.frontend_dist = "../dist";
  context.package = {"云织匣", version, "Velmor", "云织匣桌面应用", "kvt_lib"};
  context.capability = default_capability();
  return context;
}

}  // namespace kvt
