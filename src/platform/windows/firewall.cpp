// The firewall check on Windows: Windows Defender Firewall's policy (INetFwPolicy2) for
// the profiles of the networks connected now, and its rules about this program.

#include <windows.h>
// clang-format off: the COM and firewall declarations need windows.h first.
#include <netfw.h>
#include <oleauto.h>
// clang-format on

#include <string_view>

#include "platform/firewall.h"
#include "platform/windows/system_network.h"

namespace cantorio {

namespace {

// How many rules are read at most: a machine holds a few hundred.
constexpr long kMaxRules = 20000;
constexpr long kTcp = NET_FW_IP_PROTOCOL_TCP;
constexpr long kAnyProtocol = 256;  // NET_FW_IP_PROTOCOL_ANY, which this SDK does not name

// A rule may write its program as %ProgramFiles%\App\app.exe while the running program's path
// comes already expanded, so both must be in the same form before same_path. Whenever the
// expansion fails, the path is returned as it was written.
std::wstring expanded(const std::wstring& path) {
  if (path.find(L'%') == std::wstring::npos) return path;
  // With no buffer the call returns the size needed, counting the terminating null.
  const DWORD needed = ::ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::wstring out(needed, L'\0');
  const DWORD written = ::ExpandEnvironmentStringsW(path.c_str(), out.data(), needed);
  // More than needed means the variables grew between the two calls and the text did not fit.
  if (written == 0 || written > needed) return path;
  // The count includes the terminating null. Left in, it would make the string one character
  // longer, and same_path, which compares by explicit length, would find no match.
  out.resize(written - 1);
  return out;
}

// TRUE ignores case, as Windows file names do, and the ordinal comparison does not depend on the
// user's locale.
bool same_path(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Digits only: a sign, a space or a keyword gives nullopt, and so does an empty text, as from the
// missing end of "80-".
std::optional<unsigned> parse_number(std::wstring_view text) {
  unsigned value = 0;
  if (text.empty()) return std::nullopt;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - L'0');
    // Checked at each digit, so the value never passes 655359 before it is refused and a long run
    // of digits cannot wrap round to a valid port.
    if (value > 65535) return std::nullopt;
  }
  return value;
}

// "*", "47614", "47000-48000", "80,443"; keywords such as "RPC" name other things.
bool ports_cover(std::wstring_view list, std::uint16_t port) {
  // An empty list is a rule that names no ports, which means any port.
  if (list.empty() || list == L"*") return true;
  while (!list.empty()) {
    const auto comma = list.find(L',');
    const std::wstring_view item = list.substr(0, comma);
    // Takes the item off the front of the list; after the last item the list becomes empty and
    // ends the loop. For "80,443" and port 443, the first pass tests 80 to 80 and the second 443
    // to 443, which matches.
    list = comma == std::wstring_view::npos ? std::wstring_view() : list.substr(comma + 1);
    const auto dash = item.find(L'-');
    const auto low = parse_number(item.substr(0, dash));
    // A single port is a range whose two ends are equal.
    const auto high = dash == std::wstring_view::npos ? low : parse_number(item.substr(dash + 1));
    if (low && high && *low <= port && port <= *high) return true;
  }
  return false;
}

// Tells only whether the rule concerns this profile, program and TCP port; whether it allows or
// blocks is left to windows_firewall_blocks. Profiles are bits, so a rule with profiles 6 applies
// to private (2) and public (4) but not to domain (1). A rule without a program applies to every
// program.
bool rule_applies(const FirewallRuleInfo& r, long profile, const std::wstring& program, std::uint16_t port) {
  return r.enabled && r.inbound && (r.profiles & profile) != 0 && (r.protocol == kTcp || r.protocol == kAnyProtocol) &&
         (r.program.empty() || same_path(expanded(r.program), program)) && ports_cover(r.ports, port);
}

// Owns one COM reference.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // A copy would release the same reference a second time.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  // For calls that hand back a reference through a pointer. Use it only while empty: a pointer
  // already held would be overwritten without being released.
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A BSTR read from COM, freed when done.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(b_); }
  BSTR* out() { return &b_; }
  // The length comes from the BSTR itself, and a null one reads as empty text.
  std::wstring text() const { return b_ ? std::wstring(b_, ::SysStringLen(b_)) : std::wstring(); }

 private:
  BSTR b_ = nullptr;
};

// Copies one COM rule into plain data, so that the judgement needs no COM. nullopt makes
// read_state leave the rule out and go on with the others.
std::optional<FirewallRuleInfo> read_rule(INetFwRule* rule) {
  FirewallRuleInfo info;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
  NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
  Bstr program, ports, service;
  if (FAILED(rule->get_Enabled(&enabled)) || FAILED(rule->get_Direction(&direction)) ||
      FAILED(rule->get_Action(&action)) || FAILED(rule->get_Profiles(&info.profiles)) ||
      FAILED(rule->get_Protocol(&info.protocol))) {
    return std::nullopt;
  }
  // These three are optional in a rule. One that is not set ends as empty text, which rule_applies
  // and ports_cover take as any program and any port.
  rule->get_ApplicationName(program.out());
  rule->get_LocalPorts(ports.out());
  rule->get_ServiceName(service.out());
  // A rule for one service is about that service's process only.
  if (!service.text().empty()) return std::nullopt;
  info.enabled = enabled != VARIANT_FALSE;
  info.inbound = direction == NET_FW_RULE_DIR_IN;
  info.allow = action == NET_FW_ACTION_ALLOW;
  info.program = program.text();
  info.ports = ports.text();
  return info;
}

std::optional<FirewallState> read_state(INetFwPolicy2* policy) {
  FirewallState state;
  long current = 0;
  if (FAILED(policy->get_CurrentProfileTypes(&current))) return std::nullopt;
  for (const NET_FW_PROFILE_TYPE2 profile : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
    // Several profiles can be current at once, as when two networks of different kinds are
    // connected; each set bit gets its own entry.
    if ((current & profile) == 0) continue;
    FirewallProfileInfo info;
    info.profile = profile;
    VARIANT_BOOL enabled = VARIANT_FALSE, block_all = VARIANT_FALSE;
    NET_FW_ACTION inbound = NET_FW_ACTION_BLOCK;
    // Without knowing whether the firewall is on nothing can be judged, so the whole reading
    // fails. The two settings below keep their default of false if they cannot be read.
    if (FAILED(policy->get_FirewallEnabled(profile, &enabled))) return std::nullopt;
    info.enabled = enabled != VARIANT_FALSE;
    if (SUCCEEDED(policy->get_BlockAllInboundTraffic(profile, &block_all))) info.block_all_inbound = block_all;
    if (SUCCEEDED(policy->get_DefaultInboundAction(profile, &inbound))) {
      info.default_inbound_allows = inbound == NET_FW_ACTION_ALLOW;
    }
    state.current.push_back(info);
  }

  ComRef<INetFwRules> rules;
  ComRef<IUnknown> enumerator_unknown;
  ComRef<IEnumVARIANT> enumerator;
  if (FAILED(policy->get_Rules(rules.out())) || !rules || FAILED(rules->get__NewEnum(enumerator_unknown.out())) ||
      !enumerator_unknown ||
      FAILED(enumerator_unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.out())))) {
    return std::nullopt;
  }
  for (long read = 0; read < kMaxRules; ++read) {
    VARIANT item;
    ::VariantInit(&item);
    ULONG fetched = 0;
    // Next returns something other than S_OK once the rules run out, which is the usual way out of
    // this loop.
    if (enumerator->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    ComRef<INetFwRule> rule;
    // The item holds its own reference, released by VariantClear; QueryInterface adds a separate
    // one, which the ComRef releases.
    if (item.vt == VT_DISPATCH && item.pdispVal != nullptr &&
        SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void**>(rule.out())))) {
      if (auto info = read_rule(rule.get())) state.rules.push_back(std::move(*info));
    }
    ::VariantClear(&item);
  }
  return state;
}

// GetModuleFileNameW cuts a path that does not fit and returns the full buffer size, so only a
// smaller count is a whole path. The buffer doubles from 260 up to 2080 characters over the four
// attempts; after that, or on an error, the result is empty.
std::wstring this_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
  return {};
}

}  // namespace

std::optional<FirewallState> windows_firewall_state() {
  // COM for this call only; a thread that already chose its apartment keeps it.
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE means COM already runs on this thread in another apartment, so it can be
  // used as it is.
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return std::nullopt;
  std::optional<FirewallState> state;
  {
    // The inner block releases the policy before CoUninitialize, since no interface may be used
    // once COM is closed.
    ComRef<INetFwPolicy2> policy;
    if (SUCCEEDED(::CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                     reinterpret_cast<void**>(policy.out()))) &&
        policy) {
      state = read_state(policy.get());
    }
  }
  // Each successful CoInitializeEx needs its own CoUninitialize, even when COM was already open;
  // one that failed must not be matched, or it would close the COM of the thread's owner.
  if (SUCCEEDED(init)) ::CoUninitialize();
  return state;
}

// One closed profile is enough for true. Profiles with the firewall off are skipped, so with none
// current or all off the answer is false.
bool windows_firewall_blocks(const FirewallState& state, const std::wstring& program, std::uint16_t port) {
  for (const auto& p : state.current) {
    if (!p.enabled) continue;
    // This setting overrides allow rules, so the rules are not looked at.
    if (p.block_all_inbound) return true;
    // Block rules win over allow rules, as in the firewall itself.
    bool blocked = false, allowed = false;
    for (const auto& r : state.rules) {
      if (!rule_applies(r, p.profile, program, port)) continue;
      (r.allow ? allowed : blocked) = true;
    }
    // With a default of block, no matching rule means closed, one allow rule means open, and an
    // allow and a block rule together mean closed.
    if (blocked || (!allowed && !p.default_inbound_allows)) return true;
  }
  return false;
}

// nullopt covers both a port that is not blocked and a firewall that could not be read, so no
// warning rests on a guess.
std::optional<FirewallNote> firewall_blocks(std::uint16_t port) {
  const auto state = windows_firewall_state();
  if (!state || !windows_firewall_blocks(*state, this_program(), port)) return std::nullopt;
  return firewall_note(FirewallKind::windows_defender, port);
}

}  // namespace cantorio
