// 500 conversation rows (avatar, name line, time and preview; every fifth
// preview a photo message with its photo, every seventh a call's card) in a table
// in an SDL window on a real X server (the desktop's, or an Xvfb started
// here), at @2 on both phone sizes, scrolled 12 points a frame from the
// top to the bottom: each frame is timed from the start of its turn
// (events, main queue, layout and drawing) to its presentation. The peer is
// a GTK4 ListView of the same rows (a round avatar, the name and time over
// a two-line preview) on the cairo renderer at the same pixel size,
// scrolled by the same steps, each timed to the end of its paint. Goals:
// p99 within 16.7 ms (one frame of a 60 Hz display) and within 1.0 x the
// peer's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Framework/Source/Tables/KRFTableView.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"

namespace {

constexpr int kRows = 500;
constexpr float kStepPoints = 12;

// What row `i` shows: a one-to-one or a named group, its latest message
// and its time (newest first, an hour apart). Some latest messages carry a
// photo, some rows end with a call instead.
struct RowText {
  bool group;
  std::string name, sender, preview;
  double agoSeconds;
  bool photo = false, call = false;
};
RowText rowText(int i) {
  static const char* const people[] = {"Alex Rivera", "Sam Okafor", "Robin Lee"};
  static const char* const groups[] = {"Lake trip", "Book club", "Climbing on Friday", "Flat 4B"};
  static const char* const texts[] = {"Are you coming to the lake on Sunday?", "Count me in",
                                      "Thanks for the photos!", "Book club moves to Thursday",
                                      "I can bring the tent and the stove if someone else does the food"};
  const bool group = i % 3 == 1;
  return RowText{group, group ? std::string(groups[i % 4]) + " " + std::to_string(i) : people[i % 3],
                 people[i % 3], texts[i % 5], 3600.0 * i + 120, /*photo=*/i % 5 == 2, /*call=*/i % 7 == 3};
}

// The rows as the list's sources hand them out: one reused cell class.
class Rows : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  Rows() {
    for (int i = 0; i < kRows; ++i) {
      const RowText row = rowText(i);
      auto& w = world;
      const auto& sender = i % 3 == 0 ? w.alex : (i % 3 == 1 ? w.sam : w.robin);
      KRATourWorld::ConversationRow record{.type = row.group ? 2 : 1,
                                           .name = row.group ? row.name : "",
                                           .participants = row.group ? std::vector<std::string>{"alex", "sam", "robin"}
                                                                     : std::vector<std::string>{i % 3 == 0 ? "alex" : (i % 3 == 1 ? "sam" : "robin")},
                                           .rowId = i + 1,
                                           .sortId = w.ago(row.agoSeconds)};
      const int64_t at = w.ago(row.agoSeconds);
      const auto latest = row.call    ? w.tavloEvent(sender, at, {w.me, sender})
                          : row.photo ? w.chat(sender, at, 201, row.preview, {{640, 480}})
                                      : w.chat(sender, at, 201, row.preview);
      conversations.push_back(w.conversationWithPreview(record, latest));
    }
  }
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return kRows; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath p) override {
    auto cell = std::dynamic_pointer_cast<KRAConversationTableCellView>(
        table.dequeueReusableCellWithIdentifier(KRAConversationTableCellView::kReuseIdentifier));
    if (!cell)
      cell = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                         KRAConversationTableCellView::kReuseIdentifier);
    cell->setConversation(conversations[static_cast<size_t>(p.row)]);
    return cell;
  }
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return KRAConversationTableCellView::fixedHeight();
  }
  KRATourWorld world;
  std::vector<std::shared_ptr<KRMConversation>> conversations;
};

void BM_ScrollFiveHundredConversations(benchmark::State& state) {
  const plat::Size size = state.range(0) == 568 ? plat::kScreenSize568 : plat::kScreenSize480;
  bench::ScreenWindow screen(size);
  auto window = screen.window();
  auto rows = std::make_shared<Rows>();
  auto table = KRFTableView::tableViewWithFrame_style(window->bounds(), plat::TableViewStyle::Plain);
  table->setDataSource(rows);
  table->setDelegate(rows);
  window->addSubview(table);
  if (!screen.show("bench conversation list")) {
    state.SkipWithError("the window did not open");
    return;
  }
  screen.frame();
  screen.scrollFrames(state, *table, kStepPoints);
  screen.close();
}
BENCHMARK(BM_ScrollFiveHundredConversations)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

// Avatar | (name, time) over the preview.
GtkWidget* conversationRow() {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_add_css_class(row, "row");
  GtkWidget* avatar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(avatar, "avatar");
  gtk_widget_set_size_request(avatar, 56, 56);
  gtk_widget_set_valign(avatar, GTK_ALIGN_CENTER);
  GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_hexpand(text, TRUE);
  GtkWidget* title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* name = gtk_label_new("");
  gtk_widget_add_css_class(name, "name");
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
  gtk_widget_set_hexpand(name, TRUE);
  GtkWidget* time = gtk_label_new("");
  gtk_widget_add_css_class(time, "time");
  gtk_box_append(GTK_BOX(title), name);
  gtk_box_append(GTK_BOX(title), time);
  GtkWidget* preview = gtk_label_new("");
  gtk_widget_add_css_class(preview, "preview");
  gtk_label_set_xalign(GTK_LABEL(preview), 0);
  gtk_label_set_wrap(GTK_LABEL(preview), TRUE);
  gtk_label_set_lines(GTK_LABEL(preview), 2);
  gtk_label_set_ellipsize(GTK_LABEL(preview), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(text), title);
  gtk_box_append(GTK_BOX(text), preview);
  gtk_box_append(GTK_BOX(row), avatar);
  gtk_box_append(GTK_BOX(row), text);
  return row;
}

void setupRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) { gtk_list_item_set_child(item, conversationRow()); }

void bindRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  const RowText row = rowText(static_cast<int>(gtk_list_item_get_position(item)));
  GtkWidget* text = gtk_widget_get_last_child(gtk_list_item_get_child(item));
  GtkWidget* title = gtk_widget_get_first_child(text);
  gtk_label_set_text(GTK_LABEL(gtk_widget_get_first_child(title)), row.name.c_str());
  // The list's own forms: minutes, a time today, a weekday, a date.
  const char* time = row.agoSeconds < 3600 ? "2 min" : row.agoSeconds < 86400 ? "7:28 PM" : row.agoSeconds < 6 * 86400 ? "Wed" : "Apr 18";
  gtk_label_set_text(GTK_LABEL(gtk_widget_get_last_child(title)), time);
  const std::string preview = row.group ? row.sender.substr(0, row.sender.find(' ')) + ": " + row.preview : row.preview;
  gtk_label_set_text(GTK_LABEL(gtk_widget_get_last_child(text)), preview.c_str());
}

void BM_Gtk4ListViewScrollFrames(benchmark::State& state) {
  GtkStringList* rows = gtk_string_list_new(nullptr);
  for (int i = 0; i < kRows; ++i) gtk_string_list_append(rows, "");
  bench::Gtk4ListPeer peer(".row { padding: 10px; border-bottom: 1px solid #d5d5d5; min-height: 56px; }"
                           " .avatar { background: #c8c8c8; border-radius: 28px; }"
                           " .name { font-weight: bold; font-size: 17px; color: #262626; }"
                           " .time { font-weight: bold; font-size: 11px; color: #262626; }"
                           " .preview { font-size: 14px; color: #595959; } window { background: white; }",
                           rows, G_CALLBACK(setupRow), G_CALLBACK(bindRow), static_cast<int>(state.range(0)));
  peer.scrollFrames(state, kStepPoints);
}
BENCHMARK(BM_Gtk4ListViewScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_convlist", [](bench::MedianReporter& reporter) {
    for (const std::string size : {"480", "568"}) {
      const std::string ours = "BM_ScrollFiveHundredConversations/" + size, peer = "BM_Gtk4ListViewScrollFrames/" + size;
      std::printf("scrolling 500 conversations, %s points: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms)\n",
                  size.c_str(), reporter.counter(ours, "p50_ms"), reporter.counter(ours, "p99_ms"));
      std::printf("  GTK4 ListView of the same rows: p50 %.2f ms, p99 %.2f ms\n", reporter.counter(peer, "p50_ms"),
                  reporter.counter(peer, "p99_ms"));
      bench::printScrollOverPeer(reporter, ours, peer);
    }
  });
}
