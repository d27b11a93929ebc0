/*
 * Passes each animation event to the original delegate and then to the second receiver, asking
 * each beforehand whether it answers that event.
 */
#include "Framework/Source/Controls/KRFAnimationDelegateSplitter.h"

std::shared_ptr<KRFAnimationDelegateSplitter> KRFAnimationDelegateSplitter::initWithOriginalDelegate_splitter(
    std::shared_ptr<KRFAnimationDelegate> originalDelegate, std::weak_ptr<KRFAnimationDelegate> splitter) {
  std::shared_ptr<KRFAnimationDelegateSplitter> s(new KRFAnimationDelegateSplitter());
  s->originalDelegate_ = std::move(originalDelegate);
  s->delegateSplitter_ = std::move(splitter);
  return s;
}

void KRFAnimationDelegateSplitter::animationDidStart() {
  if (originalDelegate_ && originalDelegate_->answersAnimationDidStart()) originalDelegate_->animationDidStart();
  // Locked only after the original delegate has run, so a receiver freed by that call is skipped;
  // once locked, it lives until its own call returns.
  if (auto second = delegateSplitter_.lock(); second && second->answersAnimationDidStart()) second->animationDidStart();
}

void KRFAnimationDelegateSplitter::animationDidStop_finished(bool finished) {
  if (originalDelegate_ && originalDelegate_->answersAnimationDidStop())
    originalDelegate_->animationDidStop_finished(finished);
  if (auto second = delegateSplitter_.lock(); second && second->answersAnimationDidStop())
    second->animationDidStop_finished(finished);
}
