// The blocked-people page with 500 blocked people (each row an avatar, the
// name and an Unblock button) in an SDL window on a real X server (the
// desktop's, or an Xvfb started here), at @2 on both phone sizes, inside
// its navigation page as the settings open it, scrolled 12 points a frame
// from the top to the bottom: each frame is timed from the start of its
// turn (events, main queue, layout and drawing) to its presentation. The
// peer is a GTK4 ListView of the same rows (a round avatar, the name, an
// Unblock button) on the cairo renderer at the same pixel size, scrolled by
// the same steps, each timed to the end of its paint. Goals: p99 within
// 16.7 ms (one frame of a 60 Hz display) and within 1.0 x the peer's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAEntityTableDataSource.h"
#include "RellixApp/Source/Tour/KRATourEntityList.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"

namespace {

constexpr int kRows = 500;
constexpr float kStepPoints = 12;

// Row `i`'s name: first and last names combined, so neighbouring rows differ.
std::string rowName(int i) {
  static const char* const first[] = {"Casey", "Jordan", "Morgan", "Riley", "Taylor", "Avery", "Quinn"};
  static const char* const last[] = {"Moore", "Lee", "Okafor", "Rivera", "Nakamura", "Schmidt", "Haddad", "Costa"};
  return std::string(first[i % 7]) + " " + last[(i / 7) % 8] + " " + std::to_string(i + 1);
}

// The blocked list's 500 social-network persons, as the model answers the
// page's query.
KRAPeopleEntities blockedPeople() {
  KRAPeopleEntities rows;
  for (int i = 0; i < kRows; ++i)
    rows.push_back(KRAPeopleEntity::withVexoPerson(
        KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
            {}, {}, {}, KRPBMemberId::message(), rowName(i), {}, "")));
  return rows;
}

void BM_ScrollFiveHundredBlockedPeople(benchmark::State& state) {
  const plat::Size size = state.range(0) == 568 ? plat::kScreenSize568 : plat::kScreenSize480;
  bench::ScreenWindow screen(size);
  auto window = screen.window();
  auto page = KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(nullptr);
  auto list = page->queriedTableViewController();
  list->setDataSource(KRATourEntityList::make(list, blockedPeople(), kRows));
  window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  window->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  if (!screen.show("bench blocked people")) {
    state.SkipWithError("the window did not open");
    return;
  }
  screen.frame();
  auto table = list->tableView();
  if (!table || list->entitiesCount() != kRows) {
    state.SkipWithError("the page did not show the 500 rows");
    return;
  }
  screen.scrollFrames(state, *table, kStepPoints);
  screen.close();
}
BENCHMARK(BM_ScrollFiveHundredBlockedPeople)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

// Avatar | name | Unblock.
GtkWidget* personRow() {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_add_css_class(row, "row");
  GtkWidget* avatar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(avatar, "avatar");
  gtk_widget_set_size_request(avatar, 34, 34);
  gtk_widget_set_valign(avatar, GTK_ALIGN_CENTER);
  GtkWidget* name = gtk_label_new("");
  gtk_widget_add_css_class(name, "name");
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
  gtk_widget_set_hexpand(name, TRUE);
  GtkWidget* unblock = gtk_button_new_with_label("Unblock");
  gtk_widget_add_css_class(unblock, "unblock");
  gtk_widget_set_valign(unblock, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(row), avatar);
  gtk_box_append(GTK_BOX(row), name);
  gtk_box_append(GTK_BOX(row), unblock);
  return row;
}

void setupRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) { gtk_list_item_set_child(item, personRow()); }

void bindRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  const std::string name = rowName(static_cast<int>(gtk_list_item_get_position(item)));
  GtkWidget* label = gtk_widget_get_next_sibling(gtk_widget_get_first_child(gtk_list_item_get_child(item)));
  gtk_label_set_text(GTK_LABEL(label), name.c_str());
}

void BM_Gtk4ListViewScrollFrames(benchmark::State& state) {
  GtkStringList* rows = gtk_string_list_new(nullptr);
  for (int i = 0; i < kRows; ++i) gtk_string_list_append(rows, "");
  bench::Gtk4ListPeer peer(".row { padding: 8px 8px 7px; border-bottom: 1px solid #d5d5d5; min-height: 34px; background: white; }"
                           " .avatar { background: #c8c8c8; border-radius: 17px; }"
                           " .name { font-weight: bold; font-size: 15px; color: #262626; }"
                           " .unblock { font-size: 13px; padding: 0 20px; min-height: 30px; }"
                           " listview > row { padding: 0; min-height: 0; } window { background: #ededed; }",
                           rows, G_CALLBACK(setupRow), G_CALLBACK(bindRow), static_cast<int>(state.range(0)));
  peer.scrollFrames(state, kStepPoints);
}
BENCHMARK(BM_Gtk4ListViewScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_people", [](bench::MedianReporter& reporter) {
    for (const std::string size : {"480", "568"}) {
      const std::string ours = "BM_ScrollFiveHundredBlockedPeople/" + size, peer = "BM_Gtk4ListViewScrollFrames/" + size;
      std::printf("scrolling 500 blocked people, %s points: p50 %.2f ms, p99 %.2f ms over %.0f frames (goal p99 <= 16.7 ms)\n",
                  size.c_str(), reporter.counter(ours, "p50_ms"), reporter.counter(ours, "p99_ms"),
                  reporter.counter(ours, "frames"));
      std::printf("  GTK4 ListView of the same rows: p50 %.2f ms, p99 %.2f ms over %.0f frames\n",
                  reporter.counter(peer, "p50_ms"), reporter.counter(peer, "p99_ms"), reporter.counter(peer, "frames"));
      bench::printScrollOverPeer(reporter, ours, peer);
    }
  });
}
