// TComponent: a node of an ownership tree. An owner destroys the
// components it owns; a component created with an owner must therefore be
// created with new. A component without an owner is owned by its creator.
#ifndef LEXMILL_COMPONENT_H_
#define LEXMILL_COMPONENT_H_

#include <string>
#include <vector>

namespace lexmill {

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();

  // A component's identity is its place in the tree; a copy would have none.
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[static_cast<std::size_t>(index)]; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Design mode: the component is being edited rather than used. A
  // component inherits it from its owner when created, and setting it
  // passes it down to everything the component owns.
  bool Designing() const { return designing_; }
  void SetDesigning(bool designing);

  // Called once every stored property has been applied.
  virtual void AfterLoad() {}

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::string name_;
  bool designing_ = false;
};

}  // namespace lexmill

#endif  // LEXMILL_COMPONENT_H_
