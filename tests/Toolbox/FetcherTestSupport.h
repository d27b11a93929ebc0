// Shared by the fetcher tests: a fixture that trusts the test CA, keeps the
// application's folders in a temporary root, and runs a fetch to its end by
// pumping the main loop; a counter of the fetcher notifications.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Net/URLConnection.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "tests/Support/TestServers.h"
#include "tests/Support/TemporaryHome.h"

struct FetchResult {
  bool called = false;
  int calls = 0;
  std::optional<plat::Data> data;
  std::optional<plat::Error> error;
  std::string text() const { return data ? plat::stringFromData(*data) : std::string(); }
};

class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::URLConnection::setAdditionalCertificateAuthorityFile(rellix::test::testCA().caFile);
    home_ = std::make_unique<rellix::test::TemporaryHome>("toolbox-home");
    root_ = home_->path();
    KTMHTTPFetcher::staticCookieStorage()->removeAllCookies();  // loopback hosts are shared by every server
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    home_.reset();
  }

  // Begins with a completion handler and pumps until it ran.
  std::shared_ptr<FetchResult> fetch(const KTMHTTPFetcher::Ptr& fetcher) {
    auto result = std::make_shared<FetchResult>();
    fetcher->beginFetchWithCompletionHandler(
        [result](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          result->called = true;
          ++result->calls;
          result->data = data;
          result->error = error;
        });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return result->called; }));
    return result;
  }

  // The requests the scripted server saw, as values.
  static plat::Array seen(const rellix::test::ScriptServer& server) {
    auto value = plat::JSON::parse(server.requestsJSON());
    return value && value->isArray() ? value->arrayValue() : plat::Array();
  }
  static std::optional<std::string> header(const plat::Value& request, const std::string& name) {
    for (const auto& pair : request.find("headers")->arrayValue()) {
      if (strcasecmp(pair.arrayValue()[0].stringValue().c_str(), name.c_str()) == 0) {
        return pair.arrayValue()[1].stringValue();
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<rellix::test::TemporaryHome> home_;
  std::string root_;
};

// Counts the fetcher notifications by name.
class NotificationCounter {
 public:
  NotificationCounter() {
    auto center = plat::NotificationCenter::defaultCenter();
    for (const char* name : {kKTMHTTPFetcherStartedNotification, kKTMHTTPFetcherStoppedNotification,
                             kKTMHTTPFetcherRetryDelayStartedNotification, kKTMHTTPFetcherRetryDelayStoppedNotification}) {
      tokens_.push_back(center->addObserverForName_usingBlock(name, [this, name](const plat::Notification&) {
        ++counts_[name];
      }));
    }
  }
  ~NotificationCounter() {
    for (auto t : tokens_) plat::NotificationCenter::defaultCenter()->removeObserver(t);
  }
  int operator[](const std::string& name) { return counts_[name]; }

 private:
  std::vector<plat::NotificationCenter::Token> tokens_;
  std::map<std::string, int> counts_;
};
