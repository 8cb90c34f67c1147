#pragma once

#include <tuple>
#include <utility>

namespace veltrin {
namespace infra {

// Base of the services of one SDK instance; Deps are the shared-pointer types of the
// services injected into it, in the order of the injection call.
template <typename... Deps>
class BaseDomainService {
 public:
  BaseDomainService() = default;
  BaseDomainService(const BaseDomainService&) = delete;
  BaseDomainService& operator=(const BaseDomainService&) = delete;
  virtual ~BaseDomainService() = default;

  virtual void Inject(Deps... deps) { dependencies_ = std::make_tuple(std::move(deps)...); }

 protected:
  template <size_t I>
  const typename std::tuple_element<I, std::tuple<Deps...>>::type& dependency() const {
    return std::get<I>(dependencies_);
  }
  // Drops the injected services, so that a dependency can go before this service does.
  void ReleaseDependencies() { dependencies_ = std::tuple<Deps...>(); }

 private:
  std::tuple<Deps...> dependencies_;
};

}  // namespace infra
}  // namespace veltrin
