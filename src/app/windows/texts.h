#pragma once
// What the Windows start-up says to the user, in Spanish: the titles and messages of
// its own dialogs and of its one window.

namespace cantorio::windows::texts {

inline constexpr const wchar_t* kTitle = L"Cantorio Velmarista";
inline constexpr const wchar_t* kNoEdge =
    L"No se encontró Microsoft Edge en este equipo.\n\n"
    L"Cantorio Velmarista se abrirá en su navegador predeterminado.";
inline constexpr const wchar_t* kOpenInBrowser =
    L"Cantorio Velmarista está abierto en su navegador. Si no lo ve, abra esta dirección en su navegador:";
inline constexpr const wchar_t* kCloseToEnd = L"Cierre esta ventana para terminar.";
inline constexpr const wchar_t* kBrowserFailed = L"No se pudo abrir el navegador. Abra esta dirección en su navegador:";
inline constexpr const wchar_t* kStartFailed = L"Cantorio Velmarista no pudo iniciarse.\n\n";

}  // namespace cantorio::windows::texts
