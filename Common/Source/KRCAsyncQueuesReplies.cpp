// The reply operations and the background-task factory of KRCAsyncQueues.
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRMResultCodes.h"

// Delay 0 still goes through the callback queue, so the block never runs inside this call and the
// caller has the request in hand before the answer arrives.
void KRCAsyncQueues::replyForAsyncRequest_resultCode_dispatchBlock(const std::shared_ptr<KRCAsyncRequest>& request,
                                                                   int32_t resultCode, ReplyBlock block) {
  replyForAsyncRequest_delay_resultCode_dispatchBlock(request, 0, resultCode, std::move(block));
}

void KRCAsyncQueues::replyForAsyncRequest_delay_resultCode_dispatchBlock(
    const std::shared_ptr<KRCAsyncRequest>& request, int64_t delay, int32_t resultCode, ReplyBlock block) {
  // The state is read when the reply runs, so a cancel made before then
  // suppresses it.
  dispatchAfterDelay_onCallbackQueue(delay, [request, resultCode, block = std::move(block)]() mutable {
    // A null request is treated like a cancelled one. The explicit dismiss matters: a completion
    // merely destroyed with the closure counts as dropped and would answer its drop code.
    if (!request || request->requestState() == KRCAsyncRequest::kRequestStateCancelled) {
      block.dismiss();
      return;
    }
    // The raw code picks the state, not the public one, and the state moves before the block runs,
    // so the block already sees it. Code 1 leaves the request at server (2), open for a second
    // reply; other codes end it at complete (3).
    if (resultCode == 1) {
      request->updateToServerRequest();
    } else {
      request->complete();
    }
    block(KRMPublicResultCode(resultCode));
  });
}

std::shared_ptr<KRCBackgroundTask>
KRCAsyncQueues::backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
    KRCThreadAffinity affinity, double delay, const std::string& debugContainerName, const std::string& debugTaskName,
    std::function<void()> taskBlock) {
  return KRCBackgroundTask::initWithQueue_delayTimeInterval_debugName_taskBlock(
      queueWithAffinity(affinity), delay, debugContainerName + "-" + debugTaskName, std::move(taskBlock));
}
