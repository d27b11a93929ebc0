// The chat page of a 1,000-message conversation (every tenth message with a
// 640 x 480 photo loaded through the photos client, every 25th row a call's
// card) in an SDL window on a real X server (the desktop's, or an Xvfb started here), at @2 on both phone
// sizes (480 and 568 points high): each frame of a wheel scroll up through the history and back down
// (the table paging its window and measuring rows through its height
// cache) is timed from the start of its turn to its presentation. The peer
// is a GTK4 ListView of the same bubbles (a rounded box with the wrapped
// text and its attribution line) on the cairo renderer at the same pixel
// size, scrolled by the same steps, and the same ListView with the same
// photo in the same messages (the peer doing our rows' picture work). Goals: p99 within 16.7 ms and within
// 1.0 x the peer's p99; one re-page of the event table within 5 ms.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Foundation/Date.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollWheel.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"
#include "tests/RellixApp/Source/Conversations/ChatPhotos.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

constexpr int kMessages = 1000;
constexpr float kStepPoints = 40;
constexpr int kStepsEachWay = 90;

// The message texts: short, medium and long ones in turn.
std::string textFor(int i) {
  static const char* kTexts[] = {
      "Yes!", "See you at eight", "Could you bring the tickets and the map of the old town?",
      "I booked the table by the window; they close the kitchen at ten so we should not be late, "
      "and the train back leaves at half past eleven.",
      "ok", "Running five minutes late, start without me"};
  return std::string(kTexts[i % 6]) + " (" + std::to_string(i) + ")";
}

class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

// Every tenth message carries a photo, every 25th row is a call's card.
constexpr int kPhotoEvery = 10;
constexpr int kCallEvery = 25;

// A call that ended with `inTheCall` in it, as the store row holds it.
KRMEventRef callEvent(convtest::World& world, const std::shared_ptr<KRMPerson>& sender, int64_t micros,
                      const std::vector<std::shared_ptr<KRMPerson>>& inTheCall) {
  auto call = CPBClientTavloEvent::message();
  call->setEventType(CPBClientTavloEventTypeEndTavlo);
  for (const auto& person : inTheCall) {
    auto id = CPBClientParticipantId::message();
    id->setChatId(person->personId().value());
    call->participantIdArray()->addObject(id);
  }
  auto server = CPBClientEvent::message();
  auto senderId = CPBClientParticipantId::message();
  senderId->setChatId(sender->personId().value());
  server->setSenderId(senderId);
  server->setTimestamp(static_cast<uint64_t>(micros));
  server->setEventId("call-" + std::to_string(world.rowIds + 1));
  server->setTavloEvent(call);
  KRMEventRecord record;
  record.rowId = KRMEventRowId(++world.rowIds);
  record.eventType = KRMConversationEventTypeTavlo;
  record.state = 201;
  record.timestamp = micros;
  record.sortId = micros;
  record.eventData = server->data();
  return KRMConversationEventFromEventRecord(record, nullptr, world.persons.get(), nullptr);
}

// The photos' client and its files, one for the process: a run's photo
// fetches may still be under way when the next run starts.
struct Photos {
  static Photos& shared() {
    static Photos photos;
    return photos;
  }
  Photos() {
    char pattern[] = "/tmp/bench-conversation-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) folder = made;
    photos = std::make_unique<convtest::ChatPhotos>(folder);
    url = photos->jpegFile("landscape.jpg", convtest::landscape(640, 480));
  }
  ~Photos() {
    photos.reset();
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
  }
  std::string folder, url;
  std::unique_ptr<convtest::ChatPhotos> photos;
};

// A conversation of 1,000 messages, runs of one to three per sender, with
// photo messages and call cards among them.
void fillHistory(convtest::World& world, Photos& photos) {
  auto& model = *world.model;
  world.usePhotosClient(photos.photos->client());
  const int64_t now = static_cast<int64_t>(plat::Date::now().timeIntervalSince1970() * 1e6);
  for (int i = 0; i < kMessages; ++i) {
    const auto& sender = (i / 3) % 3 == 0 ? world.me : (i / 3) % 3 == 1 ? world.alex : world.sam;
    const int64_t at = now - static_cast<int64_t>(i) * 45 * 1000000;
    if (i % kCallEvery == kCallEvery / 2) {
      model.history.push_back(callEvent(world, sender, at, {world.me, world.alex, world.sam}));
    } else if (i % kPhotoEvery == kPhotoEvery / 2) {
      model.history.push_back(world.chatWithPhotos(sender, at, 201, textFor(i), {{640, 480, photos.url}}));
    } else {
      model.history.push_back(world.eventAt(KRMConversationEventTypeChat, sender, at, 201, textFor(i)));
    }
  }
  model.newestMarker = world.marker(KRMConversationEventTypeMarkerNewest);
  model.oldestMarker = world.marker(KRMConversationEventTypeMarkerOldest);
  model.answersFromHistory = true;
}

// The phone size of a run: its height in points is the benchmark's argument.
plat::Size phoneSize(const benchmark::State& state) {
  return state.range(0) == 480 ? plat::kScreenSize480 : plat::kScreenSize568;
}

void BM_ChatScrollFrames(benchmark::State& state) {
  bench::ScreenWindow screen(phoneSize(state));
  convtest::World world;
  fillHistory(world, Photos::shared());
  auto page = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
      world.model, std::make_shared<NoLiveTavlo>());
  auto window = screen.window();
  window->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  if (!screen.show("bench conversation")) {
    state.SkipWithError("the window did not open");
    return;
  }
  auto frame = [&] { screen.frame(); };
  for (int i = 0; i < 10; ++i) frame();
  auto table = page->tableViewController();
  const plat::Point middle{160, phoneSize(state).height / 2};
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int direction : {-1, 1}) {
      for (int step = 0; step < kStepsEachWay; ++step) {
        const auto start = std::chrono::steady_clock::now();
        cpu.begin();
        plat::scrollWheelInWindow_atLocation_delta(*window, middle, 0, direction * kStepPoints);
        // The table's ends page in more, as the end of a drag does.
        if (direction < 0 && table->tableView()->hasScrolledToTop()) table->didScrollTableToTop();
        if (direction > 0 && table->tableView()->hasScrolledToBottom()) table->didScrollTableToBottom();
        frame();
        cpu.end();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
  }
  state.counters["p50_ms"] = bench::percentile(times, 50);
  state.counters["p99_ms"] = bench::percentile(times, 99);
  state.counters["main_cpu_ms"] = cpu.mainThreadMs();
  state.counters["process_cpu_ms"] = cpu.processMs();
  state.counters["frames"] = static_cast<double>(times.size());
  state.counters["window"] = static_cast<double>(table->tableQueriedEvents().size());
  screen.close();
}
BENCHMARK(BM_ChatScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(3);

// The photo the peer's rows show: the same JPEG file as ours, decoded once.
GdkTexture* peerPhoto() {
  static GdkTexture* texture = [] {
    GFile* file = g_file_new_for_uri(Photos::shared().url.c_str());
    GdkTexture* made = gdk_texture_new_from_file(file, nullptr);
    g_object_unref(file);
    return made;
  }();
  return texture;
}
// The photo's size in our bubbles at the 320-point width, in points.
constexpr int kPeerPhotoWidth = 237, kPeerPhotoHeight = 178;

// A bubble: the text, the attribution line and, for the peer with photos, a
// picture between them that only photo messages show.
GtkWidget* bubbleRow(bool withPhoto) {
  GtkWidget* bubble = gtk_box_new(GTK_ORIENTATION_VERTICAL, 7);
  gtk_widget_add_css_class(bubble, "bubble");
  GtkWidget* text = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  GtkWidget* attribution = gtk_label_new("");
  gtk_widget_add_css_class(attribution, "attribution");
  gtk_label_set_xalign(GTK_LABEL(attribution), 0);
  gtk_box_append(GTK_BOX(bubble), text);
  if (withPhoto) {
    GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(peerPhoto()));
    gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
    gtk_widget_set_size_request(picture, kPeerPhotoWidth, kPeerPhotoHeight);
    gtk_box_append(GTK_BOX(bubble), picture);
  }
  gtk_box_append(GTK_BOX(bubble), attribution);
  return bubble;
}

void setupRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) { gtk_list_item_set_child(item, bubbleRow(false)); }
void setupPhotoRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  gtk_list_item_set_child(item, bubbleRow(true));
}

void bindRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* bubble = gtk_list_item_get_child(item);
  GtkStringObject* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
  const guint position = gtk_list_item_get_position(item);
  gtk_label_set_text(GTK_LABEL(gtk_widget_get_first_child(bubble)), gtk_string_object_get_string(text));
  gtk_label_set_text(GTK_LABEL(gtk_widget_get_last_child(bubble)), (position % 3) ? "alex - 5 minutes ago" : "sam - 4 minutes ago");
  gtk_widget_set_halign(bubble, (position / 3) % 3 == 0 ? GTK_ALIGN_END : GTK_ALIGN_START);
  // The rows run newest first: the message of a position is counted back
  // from the last, and shows its photo where ours does.
  GtkWidget* picture = gtk_widget_get_next_sibling(gtk_widget_get_first_child(bubble));
  if (picture && GTK_IS_PICTURE(picture)) {
    const int message = kMessages - 1 - static_cast<int>(position);
    gtk_widget_set_visible(picture, message % kPhotoEvery == kPhotoEvery / 2 && message % kCallEvery != kCallEvery / 2);
  }
}

// The peer's scroll: plain bubbles, or (photos set) with the same photos
// as ours in every tenth message.
void gtk4ListViewScrollFrames(benchmark::State& state, bool photos) {
  GtkStringList* strings = gtk_string_list_new(nullptr);
  for (int i = kMessages - 1; i >= 0; --i) gtk_string_list_append(strings, textFor(i).c_str());
  bench::Gtk4ListPeer peer(".bubble { background: #c8c8c8; border-radius: 10px; padding: 10px 17px 12px 17px;"
                           " margin: 0 20px 5px 36px; } .attribution { color: #999; font-size: 12px; }"
                           " window { background: #e6e6e6; }",
                           strings, photos ? G_CALLBACK(setupPhotoRow) : G_CALLBACK(setupRow), G_CALLBACK(bindRow),
                           static_cast<int>(state.range(0)));
  GtkAdjustment* adjustment = peer.adjustment();
  auto waitForPaint = [&] { peer.waitForPaint(); };
  // Start at the newest, as the chat does.
  waitForPaint();
  gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment));
  waitForPaint();
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int direction : {-1, 1}) {
      for (int step = 0; step < kStepsEachWay; ++step) {
        const auto start = std::chrono::steady_clock::now();
        cpu.begin();
        gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + direction * kStepPoints);
        waitForPaint();
        cpu.end();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
  }
  state.counters["p50_ms"] = bench::percentile(times, 50);
  state.counters["p99_ms"] = bench::percentile(times, 99);
  state.counters["main_cpu_ms"] = cpu.mainThreadMs();
  state.counters["process_cpu_ms"] = cpu.processMs();
}
void BM_Gtk4ListViewScrollFrames(benchmark::State& state) { gtk4ListViewScrollFrames(state, false); }
BENCHMARK(BM_Gtk4ListViewScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_Gtk4ListViewPhotosScrollFrames(benchmark::State& state) { gtk4ListViewScrollFrames(state, true); }
BENCHMARK(BM_Gtk4ListViewPhotosScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(3);

// One re-page: the window moves a third of its length back into the
// history, as scrolling up does; rows are measured anew for the new data.
void BM_RePage(benchmark::State& state) {
  plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
  convtest::World world;
  fillHistory(world, Photos::shared());
  world.model->answersFromHistory = false;
  auto table = KRAConversationEventsTableViewController::initWithModel(world.model);
  auto window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  table->view()->setFrame(window->bounds());
  window->addSubview(table->view());
  const uint32_t size = table->maximumRowCount() * 3 / 2;
  const auto& history = world.model->history;
  int at = 0;
  table->updateTableQueriedEvents(world.model->page(nullptr, 0, size));
  table->tableView()->layoutIfNeeded();
  for (auto _ : state) {
    at = (at + static_cast<int>(size) / 3) % (kMessages - static_cast<int>(size));
    table->updateTableQueriedEvents(world.model->page(history[static_cast<size_t>(at)], 0, size));
    table->tableView()->layoutIfNeeded();
  }
  state.counters["window"] = size;
}
BENCHMARK(BM_RePage)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_conversation", [](bench::MedianReporter& reporter) {
    for (const char* height : {"480", "568"}) {
      const std::string ours = std::string("BM_ChatScrollFrames/") + height;
      const std::string peer = std::string("BM_Gtk4ListViewScrollFrames/") + height;
      std::printf("chat scroll, 1,000 messages, %s points: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms)\n", height,
                  reporter.counter(ours, "p50_ms"), reporter.counter(ours, "p99_ms"));
      std::printf("  GTK4 ListView of the same bubbles: p50 %.2f ms, p99 %.2f ms\n", reporter.counter(peer, "p50_ms"),
                  reporter.counter(peer, "p99_ms"));
      std::printf("  p99 over the GTK4 peer: %s (goal <= 1.0)\n",
                  bench::FormatRatio(reporter.counterRatioRange(ours, peer, "p99_ms")).c_str());
      std::printf("  main-thread CPU per frame: %.2f ms against the peer's %.2f ms: %s; process CPU: %s\n",
                  reporter.counter(ours, "main_cpu_ms"), reporter.counter(peer, "main_cpu_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(ours, peer, "main_cpu_ms")).c_str(),
                  bench::FormatRatio(reporter.counterRatioRange(ours, peer, "process_cpu_ms")).c_str());
      const std::string photos = std::string("BM_Gtk4ListViewPhotosScrollFrames/") + height;
      std::printf("  the peer with the same photos: p50 %.2f ms, p99 %.2f ms; p99 over it %s\n",
                  reporter.counter(photos, "p50_ms"), reporter.counter(photos, "p99_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(ours, photos, "p99_ms")).c_str());
      std::printf("  main-thread CPU per frame: %.2f ms against its %.2f ms: %s; process CPU: %s\n",
                  reporter.counter(ours, "main_cpu_ms"), reporter.counter(photos, "main_cpu_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(ours, photos, "main_cpu_ms")).c_str(),
                  bench::FormatRatio(reporter.counterRatioRange(ours, photos, "process_cpu_ms")).c_str());
    }
    std::printf("one re-page: %.2f ms (goal <= 5 ms)\n", reporter.time("BM_RePage"));
  });
}
