// The table's batch updates: inserted, deleted, reloaded and moved rows
// and sections, checked against the data source and animated (see
// TableView.h).
#include <algorithm>
#include <cstdio>
#include <set>

#include "Platform/UI/Animation.h"
#include "Platform/UI/TableView.h"

namespace plat {

namespace {
constexpr double kRowAnimationSeconds = 0.3;
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  auto updates = std::move(pending_);
  pending_.clear();
  apply(updates);
}

void TableView::queue(Update update) {
  if (updateDepth_ > 0) {
    pending_.push_back(std::move(update));
    return;
  }
  apply({std::move(update)});
}

void TableView::insertRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
  queue(Update{Update::InsertRows, paths, {}, {}, a});
}
void TableView::deleteRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
  queue(Update{Update::DeleteRows, paths, {}, {}, a});
}
void TableView::reloadRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
  queue(Update{Update::ReloadRows, paths, {}, {}, a});
}
void TableView::moveRowAtIndexPath_toIndexPath(IndexPath from, IndexPath to) {
  queue(Update{Update::MoveRow, {from}, {}, to, TableViewRowAnimation::Automatic});
}
void TableView::insertSections_withRowAnimation(const std::vector<int>& sections, TableViewRowAnimation a) {
  queue(Update{Update::InsertSections, {}, sections, {}, a});
}
void TableView::deleteSections_withRowAnimation(const std::vector<int>& sections, TableViewRowAnimation a) {
  queue(Update{Update::DeleteSections, {}, sections, {}, a});
}
void TableView::reloadSections_withRowAnimation(const std::vector<int>& sections, TableViewRowAnimation a) {
  queue(Update{Update::ReloadSections, {}, sections, {}, a});
}

void TableView::apply(const std::vector<Update>& updates) {
  if (!loaded_) {
    reloadData();
    return;
  }
  auto source = dataSource();
  if (!source) return;
  // Old places are those before the batch; inserts and move targets are
  // new places, as the data source now has them.
  std::set<int> deletedSections, insertedSections, reloadedSections;
  std::set<IndexPath> deleted, reloaded, inserted;
  std::map<IndexPath, IndexPath> moves;
  bool animate = false;
  for (const auto& u : updates) {
    if (u.animation != TableViewRowAnimation::None) animate = true;
    switch (u.kind) {
      case Update::InsertRows: inserted.insert(u.paths.begin(), u.paths.end()); break;
      case Update::DeleteRows: deleted.insert(u.paths.begin(), u.paths.end()); break;
      case Update::ReloadRows: reloaded.insert(u.paths.begin(), u.paths.end()); break;
      case Update::MoveRow: moves[u.paths.front()] = u.to; break;
      case Update::InsertSections: insertedSections.insert(u.sections.begin(), u.sections.end()); break;
      case Update::DeleteSections: deletedSections.insert(u.sections.begin(), u.sections.end()); break;
      case Update::ReloadSections: reloadedSections.insert(u.sections.begin(), u.sections.end()); break;
    }
  }
  const int oldSections = numberOfSections();
  const int newSections = std::max(0, source->numberOfSectionsInTableView(*this));
  auto inconsistent = [&](const char* what, int section, int had, int now) {
    std::fprintf(stderr, "TableView: invalid batch update (%s, section %d: %d before, %d expected, data source has %d); reloading\n",
                 what, section, had, now, section < newSections ? source->tableView_numberOfRowsInSection(*this, section) : -1);
    reloadData();
  };
  // Sections: survivors fill the new places that are not inserted.
  std::vector<int> sectionTo(static_cast<size_t>(oldSections), -1);
  {
    std::vector<int> survivors;
    for (int s = 0; s < oldSections; ++s)
      if (!deletedSections.count(s)) survivors.push_back(s);
    if (static_cast<int>(survivors.size() + insertedSections.size()) != newSections) {
      inconsistent("sections", -1, oldSections, static_cast<int>(survivors.size() + insertedSections.size()));
      return;
    }
    size_t next = 0;
    for (int ns = 0; ns < newSections; ++ns) {
      if (insertedSections.count(ns)) continue;
      if (next < survivors.size()) sectionTo[static_cast<size_t>(survivors[next++])] = ns;
    }
  }
  // Rows, section by section.
  std::map<IndexPath, IndexPath> rowTo;
  for (int s = 0; s < oldSections; ++s) {
    const int ns = sectionTo[static_cast<size_t>(s)];
    if (ns < 0) continue;
    const int had = numberOfRowsInSection(s);
    const int now = std::max(0, source->tableView_numberOfRowsInSection(*this, ns));
    std::vector<int> survivors;
    for (int r = 0; r < had; ++r) {
      const IndexPath p{s, r};
      if (!deleted.count(p) && !moves.count(p)) survivors.push_back(r);
    }
    std::set<int> taken;
    for (const auto& p : inserted)
      if (p.section == ns) taken.insert(p.row);
    for (const auto& [from, to] : moves)
      if (to.section == ns) taken.insert(to.row);
    if (static_cast<int>(survivors.size() + taken.size()) != now ||
        (!taken.empty() && *taken.rbegin() >= now)) {
      inconsistent("rows", ns, had, static_cast<int>(survivors.size() + taken.size()));
      return;
    }
    size_t next = 0;
    for (int nr = 0; nr < now && next < survivors.size(); ++nr) {
      if (taken.count(nr)) continue;
      rowTo[IndexPath{s, survivors[next++]}] = IndexPath{ns, nr};
    }
  }
  for (const auto& [from, to] : moves) rowTo[from] = to;
  // Cells on screen go to their new places or leave.
  std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
  std::vector<std::shared_ptr<TableViewCell>> leaving;
  for (auto& [path, cell] : visible_) {
    auto it = rowTo.find(path);
    const bool gone = it == rowTo.end() || reloaded.count(path) || reloadedSections.count(path.section);
    if (gone) {
      leaving.push_back(cell);
      if (auto d = tableDelegate()) d->tableView_didEndDisplayingCell_forRowAtIndexPath(*this, *cell, path);
    } else {
      kept[it->second] = cell;
    }
  }
  std::vector<IndexPath> selection;
  for (const auto& p : selected_)
    if (auto it = rowTo.find(p); it != rowTo.end()) selection.push_back(it->second);
  selected_ = selection;
  visible_ = kept;
  for (auto& [s, h] : headers_) h->removeFromSuperview();
  headers_.clear();
  rebuild();
  if (!animate || !View::areAnimationsEnabled()) {
    for (auto& c : leaving) recycle(c);
    setNeedsLayout();
    layoutIfNeeded();
    return;
  }
  std::weak_ptr<View> weak = weakSelf<View>();
  // New rows on screen fade in where they land; kept ones slide there.
  std::set<IndexPath> before;
  for (const auto& [p, c] : visible_) before.insert(p);
  View::animateWithDuration_animations_completion(
      kRowAnimationSeconds,
      [&] {
        for (auto& c : leaving) c->setAlpha(0);
        setNeedsLayout();
        layoutIfNeeded();
        for (auto& [p, c] : visible_) {
          if (before.count(p)) continue;
          View::performWithoutAnimation([&] { c->setAlpha(0); });
          c->setAlpha(1);
        }
      },
      [weak, leaving](bool) {
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        for (auto& c : leaving) {
          if (self) {
            self->recycle(c);
          } else {
            c->removeFromSuperview();
          }
        }
      });
}

}  // namespace plat
