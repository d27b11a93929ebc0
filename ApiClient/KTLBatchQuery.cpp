/*
 * Groups queries into one batch and sorts the batch's answer into successes and failures by
 * request id. The queries sit in a vector, and a map from request id serves as an index that is
 * filled on the first lookup. The result object reads its own JSON, so the JSON and surrogates
 * must be in place before createItemsWithClassMap runs.
 */
#include "ApiClient/KTLBatchQuery.h"

#include <cstdio>
#include <set>

std::shared_ptr<KTLBatchQuery> KTLBatchQuery::batchQueryWithQueries(
    const std::vector<std::shared_ptr<KTLQuery>>& queries) {
  auto b = batchQuery();
  b->setQueries(queries);
  return b;
}

void KTLBatchQuery::setQueries(std::vector<std::shared_ptr<KTLQuery>> queries) {
  queries_ = std::move(queries);
  // The index still points at the old members, so it is dropped with them.
  requestIDMap_.clear();
}

void KTLBatchQuery::addQuery(std::shared_ptr<KTLQuery> query) {
  // A null query is dropped here, because the loops over the members dereference each one.
  if (query) queries_.push_back(std::move(query));
}

std::shared_ptr<KTLQuery> KTLBatchQuery::queryForRequestID(const std::string& requestID) {
  auto it = requestIDMap_.find(requestID);
  if (it != requestIDMap_.end()) return it->second;
  // A miss rebuilds the whole index, which picks up queries added since the last build. With
  // duplicate ids, emplace keeps the earliest member.
  requestIDMap_.clear();
  for (const auto& q : queries_) requestIDMap_.emplace(q->requestID(), q);
  it = requestIDMap_.find(requestID);
  return it == requestIDMap_.end() ? nullptr : it->second;
}

void KTLBatchQuery::executionDidStop() {
  for (const auto& q : queries_) q->executionDidStop();
}

std::shared_ptr<KTLBatchQuery> KTLBatchQuery::copy() const {
  auto b = batchQuery();
  for (const auto& q : queries_) b->queries_.push_back(q->copy());
  b->skipAuthorization_ = skipAuthorization_;
  b->additionalHTTPHeaders_ = additionalHTTPHeaders_;
  return b;
}

std::string KTLBatchQuery::description() const {
  std::set<std::string> seen;
  std::string methods;
  for (const auto& q : queries_) {
    // Names appear once, in order of first use: methods a, b, a give "a,b" while the count says 3.
    if (!seen.insert(q->methodName()).second) continue;
    methods += (methods.empty() ? "" : ",") + q->methodName();
  }
  char head[128];
  std::snprintf(head, sizeof head, "KTLBatchQuery %p (queries:%lu methods:", static_cast<const void*>(this),
                static_cast<unsigned long>(queries_.size()));
  return head + methods + ")";
}

const KTLClass& KTLBatchResult::staticClass() {
  static const KTLClass& cls = *new KTLClass([] {
    KTLClass::Definition d;
    d.name = "KTLBatchResult";
    d.superclass = &KTLObject::staticClass;
    d.factory = [] { return std::make_shared<KTLBatchResult>(); };
    return d;
  }());
  return cls;
}

void KTLBatchResult::createItemsWithClassMap(const KTLBatchClassMap* classMap) {
  auto elements = JSON().array();
  if (!elements) return;
  for (const auto& element : *elements) {
    if (!element.isDictionary()) continue;
    std::string id = element.member("id").stringValue();
    KTLValue error = element.member("error");
    // An error dictionary takes precedence, so a "result" beside it is not read.
    if (error.isDictionary()) {
      failures_[id] = KTLErrorObject::objectWithJSON(error.dictionary());
      continue;
    }
    const KTLClass* cls = nullptr;
    if (classMap) {
      auto it = classMap->find(id);
      if (it != classMap->end()) cls = it->second;
    }
    auto obj = objectForJSON_defaultClass_surrogates_batchClassMap(element.member("result"), cls, surrogates(), nullptr);
    // A result that yields no object still gets an entry, so its id counts as answered.
    successes_[id] = obj ? KTLValue(obj) : KTLValue::null();
  }
}

std::shared_ptr<KTLBatchResult> KTLBatchResult::copyResult() const {
  auto r = std::make_shared<KTLBatchResult>();
  r->setJSON(JSON().deepCopy());
  r->setSurrogates(surrogates());
  r->successes_ = successes_;
  // The copied map holds the same error objects, not clones.
  r->failures_ = failures_;
  return r;
}

std::string KTLBatchResult::description() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "KTLBatchResult %p (successes:%lu failures:%lu)", static_cast<const void*>(this),
                static_cast<unsigned long>(successes_.size()), static_cast<unsigned long>(failures_.size()));
  return buf;
}
