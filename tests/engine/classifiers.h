// The classifiers a test can run the scanner with. Each picks its build
// of the scan: the vector one the build for x86-64-v3, the scalar one the
// build for any processor.
#ifndef LEXMILL_TESTS_ENGINE_CLASSIFIERS_H_
#define LEXMILL_TESTS_ENGINE_CLASSIFIERS_H_

#include <utility>
#include <vector>

#include "classify.h"

namespace lexmill_test {

// Sets the classifier new parsers use, for the life of the object.
class ClassifierScope {
 public:
  explicit ClassifierScope(lexmill::detail::Classifier classifier)
      : saved_(lexmill::detail::DefaultClassifier()) {
    lexmill::detail::SetDefaultClassifier(classifier);
  }
  ~ClassifierScope() { lexmill::detail::SetDefaultClassifier(saved_); }
  ClassifierScope(const ClassifierScope&) = delete;
  ClassifierScope& operator=(const ClassifierScope&) = delete;

 private:
  lexmill::detail::Classifier saved_;
};

// The scalar classifier, and the vector one where the processor has it.
inline std::vector<std::pair<const char*, lexmill::detail::Classifier>> Classifiers() {
  std::vector<std::pair<const char*, lexmill::detail::Classifier>> all{
      {"scalar", lexmill::detail::ScalarClassifier()}};
  if (const lexmill::detail::Classifier vector = lexmill::detail::VectorClassifier())
    all.emplace_back("vector", vector);
  return all;
}

}  // namespace lexmill_test

#endif  // LEXMILL_TESTS_ENGINE_CLASSIFIERS_H_
