#pragma once
// Every text the dev bridge shows. The `error` sentences reach the owner through the page, so
// they are Spanish; the log lines are for developers.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace devbridge::texts {

// Answers to the page (the `error` member of an error JSON).
inline constexpr std::string_view kWrongCode =
    "El código no es correcto. Revisa el que aparece en tu panel de Ostrel e intenta de nuevo.";
inline constexpr std::string_view kCodeFormat = "El código tiene 6 dígitos.";
inline constexpr std::string_view kCodeMissing = "Falta el código de 6 dígitos.";
inline constexpr std::string_view kNotJson = "La solicitud no es un JSON válido.";
inline constexpr std::string_view kNotObject = "La solicitud debe ser un objeto JSON.";
inline constexpr std::string_view kNotJsonContentType =
    "La solicitud debe enviarse como JSON (Content-Type: application/json).";
inline constexpr std::string_view kForeignOrigin = "Este origen no tiene permiso para usar el servicio.";
inline constexpr std::string_view kForeignHost = "Este servicio solo atiende en la dirección local del equipo.";
inline constexpr std::string_view kControlLocalOnly =
    "El control solo se admite desde este mismo equipo y fuera del navegador.";
inline constexpr std::string_view kNotFound = "Esta dirección no existe en el servicio.";
inline constexpr std::string_view kMethodNotAllowed = "Esta dirección no admite ese método.";
inline constexpr std::string_view kTooLarge = "La solicitud es demasiado grande.";
inline constexpr std::string_view kUnreadable = "La solicitud no se pudo leer.";
inline constexpr std::string_view kInternal = "Algo falló en el servicio. Intenta de nuevo.";
inline constexpr std::string_view kScenarioMissing = "Falta el nombre del escenario (name).";
inline constexpr std::string_view kScenarioUnknown = "No existe ese escenario.";

// Log lines (stdout for what happens, stderr for what is refused), each after this prefix.
inline constexpr std::string_view kPrefix = "devbridge: ";

std::string listening(int port, std::string_view scenario);
std::string managed(bool by_shell);
std::string pairing_code(bool from_env, std::string_view default_code);
std::string scenarios(const std::vector<std::string>& names, int port);
std::string exit_plan(std::chrono::milliseconds after, int status);
std::string exiting(int status);
std::string paired(std::string_view from, std::string_view to);
std::string paired_already(std::string_view current);
std::string switched(std::string_view from, std::string_view to);
std::string refused(std::string_view method, std::string_view path, std::string_view peer, std::string_view origin,
                    std::string_view why);
std::string cannot_start(std::string_view why);
std::string cannot_listen(int port);

}  // namespace devbridge::texts
