// The engine's implementation of the call-report sub-interface (nothing of it
// in this build). Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_call_report.h"

namespace ostra {

class SharedData;

class VoECallReportImpl : public VoECallReport {
 public:
  int ResetCallReportStatistics(int channel) override;
  int GetEchoMetricSummary(EchoStatistics& stats) override;
  int GetRoundTripTimeSummary(int channel, StatVal& delaysMs) override;
  int GetDeadOrAliveSummary(int channel, int& numOfDeadDetections, int& numOfAliveDetections) override;
  int WriteReportToFile(const char* fileNameUTF8) override;

 protected:
  explicit VoECallReportImpl(SharedData* shared);
  ~VoECallReportImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
