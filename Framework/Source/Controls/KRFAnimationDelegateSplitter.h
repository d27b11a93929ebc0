// An animation's delegate, and the splitter that lets one animation report
// to two of them: the animation's own delegate (held) first, then a second
// receiver (held weakly, gone once it is freed).
//
// Main thread only.
#pragma once

#include <memory>

class KRFAnimationDelegate {
 public:
  virtual ~KRFAnimationDelegate() = default;
  // Whether the delegate answers each message; one that does not is not told.
  virtual bool answersAnimationDidStart() const { return true; }
  virtual bool answersAnimationDidStop() const { return true; }
  virtual void animationDidStart() {}
  virtual void animationDidStop_finished(bool /*finished*/) {}
};

class KRFAnimationDelegateSplitter : public KRFAnimationDelegate {
 public:
  static std::shared_ptr<KRFAnimationDelegateSplitter> initWithOriginalDelegate_splitter(
      std::shared_ptr<KRFAnimationDelegate> originalDelegate, std::weak_ptr<KRFAnimationDelegate> splitter);

  const std::shared_ptr<KRFAnimationDelegate>& originalDelegate() const { return originalDelegate_; }
  std::shared_ptr<KRFAnimationDelegate> delegateSplitter() const { return delegateSplitter_.lock(); }

  void animationDidStart() override;
  void animationDidStop_finished(bool finished) override;

 private:
  KRFAnimationDelegateSplitter() = default;

  std::shared_ptr<KRFAnimationDelegate> originalDelegate_;
  std::weak_ptr<KRFAnimationDelegate> delegateSplitter_;
};
