#pragma once

// Exposing a C++ class as an automation object in a few lines:
//
//   class Box : public automation::Dispatchable<Box> {
//    public:
//     static const automation::Members<Box>& members() {
//       static const auto table = automation::Members<Box>("Box")
//           .property(1, "Width", &Box::width, &Box::setWidth)
//           .help("Width of the box along X, drawing units")
//           .method(2, "Grow", &Box::grow, {"by"})
//           .help("Makes the box wider", {{"by", "how much wider, drawing units; may be negative"}});
//       return table;
//     }
//     double width() const; void setWidth(double); void grow(double by);
//   };
//
// Arguments are converted to the parameter types by the automation conversion rules: double,
// int16_t (Integer), int32_t (Long), bool, std::string, Variant (as given), ObjectPtr (any object,
// may be Nothing) or std::shared_ptr<U> for a dispatchable class U (an object of that class, else
// Type mismatch). Results convert back; void gives Empty. A parameter name may carry a type name for
// the type information after a colon ("tool:Cad3dSolid").

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/object.h"

namespace automation {

namespace detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {
  using element = U;
};

template <class P>
P fromArgument(const Variant& v) {
  using D = std::decay_t<P>;
  if constexpr (std::is_same_v<D, Variant>) {
    return v;
  } else if constexpr (std::is_same_v<D, double>) {
    return v.toDouble();
  } else if constexpr (std::is_same_v<D, int16_t>) {
    return v.toInteger();
  } else if constexpr (std::is_same_v<D, int32_t>) {
    return v.toLong();
  } else if constexpr (std::is_same_v<D, bool>) {
    return v.toBoolean();
  } else if constexpr (std::is_same_v<D, std::string>) {
    return v.toString();
  } else if constexpr (std::is_same_v<D, ObjectPtr>) {
    return v.toObject();
  } else if constexpr (IsSharedPtr<D>::value) {
    ObjectPtr object = v.requireObject();
    auto typed = objectAs<typename IsSharedPtr<D>::element>(object);
    if (!typed) throw Error(ErrorCode::TypeMismatch);
    return typed;
  } else {
    static_assert(sizeof(P) == 0, "unsupported automation parameter type");
  }
}

template <class P>
std::string typeNameOf() {
  using D = std::decay_t<P>;
  if constexpr (std::is_same_v<D, void>) return "";
  else if constexpr (std::is_same_v<D, Variant>) return "Variant";
  else if constexpr (std::is_same_v<D, double>) return "Double";
  else if constexpr (std::is_same_v<D, int16_t>) return "Integer";
  else if constexpr (std::is_same_v<D, int32_t>) return "Long";
  else if constexpr (std::is_same_v<D, bool>) return "Boolean";
  else if constexpr (std::is_same_v<D, std::string>) return "String";
  else if constexpr (std::is_same_v<D, ObjectPtr>) return "Object";
  else if constexpr (IsSharedPtr<D>::value) return std::string(IsSharedPtr<D>::element::kTypeName);
  else return "Variant";
}

template <class R>
Variant toResult(R&& value) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, Variant>) return std::forward<R>(value);
  else if constexpr (IsSharedPtr<D>::value) return Variant(ObjectPtr(std::forward<R>(value)));
  else if constexpr (std::is_same_v<D, std::vector<Variant>>) return Variant(Array(0, value));
  else return Variant(std::forward<R>(value));
}

// "name:Type" -> {"name", "Type"}; a plain name keeps the type derived from the C++ parameter.
ParamInfo paramInfo(const std::string& declared, std::string derivedType);

using ParamHelp = std::vector<std::pair<std::string, std::string>>;
// Sets the help of every entry in `entries` (the get and the put of a property share theirs) and of
// the parameters named in `params`. Raises std::logic_error for a name that is no parameter.
void attachHelp(std::span<MemberInfo> entries, const std::string& memberHelp, const ParamHelp& params);

}  // namespace detail

template <class T>
class Members {
 public:
  using Handler = std::function<Variant(T&, std::vector<Variant>&)>;

  explicit Members(std::string interfaceName) { info_.name = std::move(interfaceName); }

  // A method; `params` names the parameters in order (as many as the function takes).
  template <class R, class... A>
  Members& method(DispId id, std::string name, R (T::*fn)(A...), std::vector<std::string> params = {},
                  std::string resultType = {}) {
    return add<R, A...>(id, std::move(name), InvokeKind::Method, std::move(params),
                        std::move(resultType), [fn](T& self, A... a) { return (self.*fn)(a...); });
  }
  template <class R, class... A>
  Members& method(DispId id, std::string name, R (T::*fn)(A...) const,
                  std::vector<std::string> params = {}, std::string resultType = {}) {
    return add<R, A...>(id, std::move(name), InvokeKind::Method, std::move(params),
                        std::move(resultType), [fn](T& self, A... a) { return (self.*fn)(a...); });
  }
  // A property get, with index parameters when the getter takes any (Item(i)).
  template <class R, class... A>
  Members& get(DispId id, std::string name, R (T::*fn)(A...) const, std::vector<std::string> params = {},
               std::string resultType = {}) {
    return add<R, A...>(id, std::move(name), InvokeKind::PropertyGet, std::move(params),
                        std::move(resultType), [fn](T& self, A... a) { return (self.*fn)(a...); });
  }
  template <class R, class... A>
  Members& get(DispId id, std::string name, R (T::*fn)(A...), std::vector<std::string> params = {},
               std::string resultType = {}) {
    return add<R, A...>(id, std::move(name), InvokeKind::PropertyGet, std::move(params),
                        std::move(resultType), [fn](T& self, A... a) { return (self.*fn)(a...); });
  }
  // A property put; the setter takes the index parameters, if any, then the value.
  template <class... A>
  Members& put(DispId id, std::string name, void (T::*fn)(A...), std::vector<std::string> params = {}) {
    if (params.empty()) params.push_back("value");
    return add<void, A...>(id, std::move(name), InvokeKind::PropertyPut, std::move(params), {},
                           [fn](T& self, A... a) { (self.*fn)(a...); });
  }
  // A read-write property without index parameters.
  template <class R, class A>
  Members& property(DispId id, std::string name, R (T::*getter)() const, void (T::*setter)(A)) {
    const size_t first = info_.members.size();
    get(id, name, getter);
    put(id, std::move(name), setter);
    lastAdded_ = first;
    return *this;
  }
  // The enumerator of a collection: its members in order.
  Members& enumerator(std::vector<Variant> (T::*fn)()) {
    return add<std::vector<Variant>>(kEnumeratorId, "_NewEnum", InvokeKind::Method, {}, "",
                                     [fn](T& self) { return (self.*fn)(); });
  }

  // One line of help for the member the previous call added (both entries of a property) and for
  // the named parameters of it, kept in the type information beside the member as a type
  // library keeps its help strings (`zelmo describe MEMBER` prints them). Raises std::logic_error
  // for a parameter name the member does not have.
  Members& help(const std::string& memberHelp, const detail::ParamHelp& params = {}) {
    if (lastAdded_ >= info_.members.size()) throw std::logic_error("help() before any member");
    detail::attachHelp(std::span<MemberInfo>(info_.members).subspan(lastAdded_), memberHelp, params);
    return *this;
  }

  // A worked example for the member the previous call added (both entries of a property): a
  // call-script snippet, lines separated by '\n', with whatever it needs before it (stock, a tool).
  // `zelmo describe MEMBER` prints it. Raises std::logic_error before any member.
  Members& example(const std::string& script) {
    if (lastAdded_ >= info_.members.size()) throw std::logic_error("example() before any member");
    for (MemberInfo& entry : std::span<MemberInfo>(info_.members).subspan(lastAdded_)) entry.example = script;
    return *this;
  }

  const TypeInfo& typeInfo() const { return info_; }

  // Finds the member by id and kind, checks the argument count, converts the arguments and calls
  // it. Never throws.
  InvokeResult invoke(T& self, DispId id, InvokeKind kind, std::vector<Variant>& args) const noexcept {
    try {
      for (size_t i = 0; i < info_.members.size(); ++i) {
        const MemberInfo& member = info_.members[i];
        if (member.id != id || !overlaps(member.kind, kind)) continue;
        if (args.size() != member.params.size()) throw Error(ErrorCode::WrongArgumentCount);
        return InvokeResult::success(handlers_[i](self, args));
      }
      throw Error(ErrorCode::NoSuchMember);
    } catch (const Error& error) {
      return InvokeResult::failure(error.info());
    } catch (const std::exception& error) {
      return InvokeResult::failure({0x80004005, std::string("Unexpected failure: ") + error.what()});
    } catch (...) {
      return InvokeResult::failure({0x80004005, "Unexpected failure"});
    }
  }

 private:
  template <class R, class... A, class F>
  Members& add(DispId id, std::string name, InvokeKind kind, std::vector<std::string> params,
               std::string resultType, F fn) {
    lastAdded_ = info_.members.size();
    MemberInfo member{id, std::move(name), kind, {}, {}};
    const std::vector<std::string> derived{detail::typeNameOf<A>()...};
    for (size_t i = 0; i < derived.size(); ++i)
      member.params.push_back(
          detail::paramInfo(i < params.size() ? params[i] : "arg" + std::to_string(i + 1), derived[i]));
    member.resultType = resultType.empty() ? detail::typeNameOf<R>() : resultType;
    info_.members.push_back(std::move(member));
    handlers_.push_back([fn](T& self, std::vector<Variant>& args) -> Variant {
      return callWith<R, A...>(fn, self, args, std::index_sequence_for<A...>{});
    });
    return *this;
  }

  template <class R, class... A, class F, size_t... I>
  static Variant callWith(const F& fn, T& self, std::vector<Variant>& args, std::index_sequence<I...>) {
    // Convert every argument first, in order, so a bad argument fails before the member runs.
    std::tuple<std::decay_t<A>...> converted{detail::fromArgument<A>(args[I])...};
    if constexpr (std::is_void_v<R>) {
      fn(self, std::get<I>(converted)...);
      return Variant();
    } else {
      return detail::toResult(fn(self, std::get<I>(converted)...));
    }
  }

  TypeInfo info_;
  std::vector<Handler> handlers_;
  size_t lastAdded_ = 0;  // the first entry the latest builder call added
};

// Base of a C++ class exposed through a static Members table `T::members()`.
template <class T>
class Dispatchable : public Object {
 public:
  const TypeInfo& typeInfo() const override { return T::members().typeInfo(); }
  InvokeResult invoke(DispId id, InvokeKind kind, std::vector<Variant> args) noexcept override {
    return T::members().invoke(static_cast<T&>(*this), id, kind, args);
  }
};

}  // namespace automation
