#pragma once
// What the web view's failures tell the user (in the log, after "error while building …"),
// in words a helper can act on, and the log lines of the glue.

namespace shell::os::wv::texts {

inline constexpr const char* kLoaderMissing =
    "falta el archivo WebView2Loader.dll junto al programa; vuelve a instalar el programa";
inline constexpr const char* kLoaderBroken =
    "el archivo WebView2Loader.dll junto al programa está dañado o no es de esta versión; vuelve a instalar el "
    "programa";
inline constexpr const char* kRuntimeMissing =
    "falta el componente WebView2 de Microsoft; instálalo desde https://go.microsoft.com/fwlink/p/?LinkId=2124703 "
    "y vuelve a abrir el programa";
inline constexpr const char* kEnvironmentFailed =
    "no se pudo iniciar el componente WebView2 de Microsoft; reinicia el equipo y, si sigue igual, vuelve a "
    "instalar el componente WebView2";
inline constexpr const char* kViewFailed =
    "no se pudo crear la vista de la ventana; reinicia el equipo y, si sigue igual, vuelve a instalar el componente "
    "WebView2";
inline constexpr const char* kNoUserDataFolder = "no se pudo crear la carpeta de datos del programa";

}  // namespace shell::os::wv::texts
