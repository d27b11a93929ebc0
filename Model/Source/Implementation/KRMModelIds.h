// Distinct types for the identifiers the model hands around, so that a
// conversation's row can never be passed where an event's row is meant, nor
// a conversation id where a person id is. Each holds the stored value (the
// SQLite row id, or the server's id text) and is made from it only
// explicitly; value() gives it back where it is bound to SQL or written into
// a protocol field, the one place the two forms meet.
//
// Values: immutable once made, usable on any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

// A row of one table. Default-made it names no row (-1, what SQLite's insert
// helpers answer on failure).
template <typename Tag>
class KRMRowIdOf {
 public:
  constexpr KRMRowIdOf() = default;
  constexpr explicit KRMRowIdOf(int64_t stored) : stored_(stored) {}

  constexpr int64_t value() const { return stored_; }
  constexpr bool isNone() const { return stored_ == -1; }
  std::string description() const { return std::to_string(stored_); }

  friend constexpr auto operator<=>(const KRMRowIdOf&, const KRMRowIdOf&) = default;
  friend std::ostream& operator<<(std::ostream& out, const KRMRowIdOf& id) { return out << id.stored_; }

 private:
  int64_t stored_ = -1;
};

// An id text given by the server (or made on this device for rows it has
// not confirmed yet). Default-made it is empty.
template <typename Tag>
class KRMTextIdOf {
 public:
  KRMTextIdOf() = default;
  explicit KRMTextIdOf(std::string stored) : stored_(std::move(stored)) {}

  const std::string& value() const { return stored_; }
  bool empty() const { return stored_.empty(); }
  const std::string& description() const { return stored_; }

  friend auto operator<=>(const KRMTextIdOf&, const KRMTextIdOf&) = default;
  friend std::ostream& operator<<(std::ostream& out, const KRMTextIdOf& id) { return out << id.stored_; }

 private:
  std::string stored_;
};

using KRMConversationRowId = KRMRowIdOf<struct KRMConversationRowIdTag>;
using KRMEventRowId = KRMRowIdOf<struct KRMEventRowIdTag>;
using KRMConversationId = KRMTextIdOf<struct KRMConversationIdTag>;
using KRMPersonId = KRMTextIdOf<struct KRMPersonIdTag>;

template <typename Tag>
struct std::hash<KRMRowIdOf<Tag>> {
  size_t operator()(const KRMRowIdOf<Tag>& id) const noexcept { return std::hash<int64_t>()(id.value()); }
};
template <typename Tag>
struct std::hash<KRMTextIdOf<Tag>> {
  size_t operator()(const KRMTextIdOf<Tag>& id) const noexcept { return std::hash<std::string>()(id.value()); }
};
