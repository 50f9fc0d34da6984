#pragma once
// The phones' protocol on the network share's socket: the path, the texts a phone shows,
// the close codes, the bounds, and the messages both ends exchange, each checked field by
// field. Pure: no socket, no clock, no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cantorio::network_share::protocol {

// The socket's path, /__cantorio__/red; nothing else under the private segment is served.
inline constexpr std::string_view kPrivateSegment = "__cantorio__";
inline constexpr std::string_view kSocketSegment = "red";
// The live stream's overlay page, /transmision, and the view its socket says it is.
inline constexpr std::string_view kOverlaySegment = "transmision";

// The texts a phone shows.
inline constexpr std::string_view kWrongPinText = "PIN incorrecto";
inline constexpr std::string_view kUnpairedText = "Este control no está emparejado";
inline constexpr std::string_view kPairingRefusedText = "El operador rechazó este control";
inline constexpr std::string_view kBadKeyText = "Código de emparejamiento no válido";
inline constexpr std::string_view kBadMessageText = "Mensaje no válido";
inline constexpr std::string_view kBadCommandText = "Orden no válida";
// The operator's texts.
inline constexpr std::string_view kPortErrorText = "No se pudo abrir un puerto para compartir en la red.";
inline constexpr std::string_view kOverlayPortErrorText =
    "No se pudo abrir el puerto de la transmisión en vivo en este equipo.";
inline constexpr std::string_view kUnsavedText =
    "No se pudieron guardar los ajustes de la red: el cambio vale solo hasta cerrar el programa.";

// The socket's close codes: a wrong PIN, a remote not (or no longer) paired, no hello.
inline constexpr std::uint16_t kCloseWrongPin = 4003;
inline constexpr std::uint16_t kCloseUnpaired = 4001;
inline constexpr std::uint16_t kClosePolicy = 1008;
// Another guess from the same address is still waiting: come back later (no judgement,
// so a paired remote keeps its token).
inline constexpr std::uint16_t kCloseTryLater = 1013;

inline constexpr std::size_t kMaxRemoteName = 60;
inline constexpr int kHighestHymn = 613;
inline constexpr std::size_t kMaxLyricsName = 32;

// Which view a socket said it is, once the hub accepted it.
enum class View { kNone, kSala, kEscenario, kControl, kTransmision };

// {"type":"refused",...} and {"type":"error",...}: the texts sent before a close, and the
// answer to a message the hub cannot take.
std::string refused_text(std::string_view reason, std::string_view message);
std::string error_text(std::string_view message);
// {"type":"state","state":...,"mode":...}: what every accepted view follows.
std::string state_text(const nlohmann::ordered_json& state, const nlohmann::ordered_json& mode);

// A listening mode: "cantado", "instrumental" or "acapella".
bool is_mode(const nlohmann::ordered_json& value);

// The projection's state as the operator's page publishes it, checked field by field
// (the phones draw from it); none when a field is missing or wrong.
std::optional<nlohmann::ordered_json> checked_state(const nlohmann::ordered_json& s);

// The neutral screen: no hymn, as the audience shows between hymns.
nlohmann::ordered_json neutral_state();

// A remote's action as the operator's page executes it; none when it is malformed.
std::optional<nlohmann::ordered_json> checked_action(std::string_view body);

// At most `count` code points of UTF-8 text.
std::string first_code_points(const std::string& text, std::size_t count);

}  // namespace cantorio::network_share::protocol
