// What walks rows: a usage bracket around calls of next().
#pragma once

class KRMPersistenceIterator {
 public:
  virtual ~KRMPersistenceIterator() = default;
  virtual void startUsage() = 0;
  virtual void endUsage() = 0;
  // True when a row is ready.
  virtual bool next() = 0;
};
