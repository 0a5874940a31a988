// An application on the headless backend (platform/fake/), for tests of the platform core and its
// services: built from this test program's build variant, with the record of what the backend was
// asked to do and the backend itself, whose posted work the test runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "context/app_context.h"
#include "context/page_manifest.h"
#include "platform/app.h"
#include "platform/fake/fake_backend.h"

namespace quillet::testing {

struct FakeApp {
  // This test program's build variant with its pages.
  static context::AppContext default_context() {
    return context::generated_context(context::assemble_page_manifest());
  }

  // Builds the application from builder, on the headless backend.
  Result<void> build(platform::AppBuilder& builder,
                     context::AppContext context = default_context()) {
    builder.backend(platform::fake::fake_backend_factory(record, backend_slot));
    auto built = builder.build(std::move(context));
    if (!built) return make_error(built.error());
    app.emplace(std::move(*built));
    return {};
  }

  platform::AppHandle handle() const { return app->handle(); }
  platform::fake::FakeBackend& backend() const { return **backend_slot; }

  // A window of the local page.
  Result<void> create_window(const std::string& label, bool visible = true) const {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = "app://localhost/index.html";
    spec.visible = visible;
    return handle().create_window(spec);
  }

  std::shared_ptr<platform::fake::FakeRecord> record =
      std::make_shared<platform::fake::FakeRecord>();
  std::shared_ptr<platform::fake::FakeBackend*> backend_slot =
      std::make_shared<platform::fake::FakeBackend*>(nullptr);
  std::optional<platform::App> app;
};

}  // namespace quillet::testing
