// The call-report sub-interface; this build offers none of it. Client's
// thread.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoECallReport {
 public:
  virtual int Release() = 0;
  virtual int ResetCallReportStatistics(int channel) = 0;
  virtual int GetEchoMetricSummary(EchoStatistics& stats) = 0;
  virtual int GetRoundTripTimeSummary(int channel, StatVal& delaysMs) = 0;
  virtual int GetDeadOrAliveSummary(int channel, int& numOfDeadDetections, int& numOfAliveDetections) = 0;
  virtual int WriteReportToFile(const char* fileNameUTF8) = 0;

 protected:
  VoECallReport() = default;
  virtual ~VoECallReport() = default;
};

}  // namespace ostra
