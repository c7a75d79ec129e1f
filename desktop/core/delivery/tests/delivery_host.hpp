#pragma once
// A host over the fake desktop with the delivery's states and every one of
// its commands registered, as start-up registers them.

#include <gtest/gtest.h>

#include <memory>

#include "corvane/delivery/download_commands.hpp"
#include "corvane/delivery/file_commands.hpp"
#include "corvane/delivery/saved_download_commands.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/testing/fake_host.hpp"

namespace corvane::delivery::fixture {

inline std::unique_ptr<host::Host> delivery_host(platform::Desktop& desktop) {
  auto app = testing::fake_host(&desktop);
  app->manage(std::make_shared<LocalCopyIndex>());
  app->manage(std::make_shared<SavedDownloads>());
  app->manage(std::make_shared<KnowledgeDownloads>());
  EXPECT_TRUE(download::add_download_commands(*app).has_value());
  EXPECT_TRUE(add_saved_download_commands(*app).has_value());
  EXPECT_TRUE(add_file_commands(*app).has_value());
  return app;
}

}  // namespace corvane::delivery::fixture
