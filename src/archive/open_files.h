// The descriptors a store holds during a run, a few at a time: a file put to rest opens again when
// it is next used, so a run over hundreds of archives holds no more than the limit open, whatever
// the process's own limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvel {

class OpenFiles {
 public:
  class Restable {
   public:
    // Closes the descriptor; the next use opens the file again.
    virtual void rest() = 0;

   protected:
    ~Restable() = default;
  };

  explicit OpenFiles(std::size_t limit) : limit_(limit) {}

  // `file` holds its descriptor open and uses it now: the one used longest ago rests when more
  // than the limit are open.
  void use(Restable& file) {
    forget(file);
    open_.push_back(&file);
    while (open_.size() > limit_) {
      Restable* oldest = open_.front();
      open_.erase(open_.begin());
      oldest->rest();
    }
  }
  // `file` closed its descriptor, or is gone.
  void forget(Restable& file) { std::erase(open_, &file); }

 private:
  std::size_t limit_;
  std::vector<Restable*> open_;  // the one used last at the end
};

}  // namespace quorvel
