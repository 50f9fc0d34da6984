; The Windows installer of Cantorio Velmarista, cantorio-setup.exe (NSIS 3).
;
; A per-user installation, so no administrator prompt: the program goes to
; %LOCALAPPDATA%\Programs\Cantorio Velmarista, with shortcuts on the desktop and in the
; start menu and an entry in the list of installed programs. The user's library
; (%APPDATA%\com.vantroska.cantorio, %LOCALAPPDATA%\com.vantroska.cantorio or a
; "cantorio" folder beside the program) is never touched: an upgrade replaces only
; the program's own files and the uninstaller removes only them.
;
; makensis -DBUILD_DIR=<folder holding cantorio.exe> -DVERSION=2.1.0 cantorio.nsi
; writes <BUILD_DIR>/cantorio-setup.exe; -DOUTFILE=<path> writes elsewhere.

; A 64-bit installer for a 64-bit program (it also runs where only 64-bit programs do).
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef BUILD_DIR
  !error "BUILD_DIR must name the folder that holds cantorio.exe"
!endif
!ifndef VERSION
  !error "VERSION must give the program's version, such as 2.1.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "${BUILD_DIR}/cantorio-setup.exe"
!endif

!define PRODUCT "Cantorio Velmarista"
!define IDENTIFIER "com.vantroska.cantorio"
!define PUBLISHER "vantroska"
!define PROGRAM "cantorio.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The program holds this mutex while it runs (one running program per user session).
!define RUNNING_MUTEX "Local\${IDENTIFIER}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de ${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${__FILEDIR__}/cantorio.ico"
!define MUI_UNICON "${__FILEDIR__}/cantorio.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

; A running program keeps its files open: the user closes it first (a silent run ends
; with status 2 instead of asking).
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} está abierto. Ciérrelo y vuelva a intentarlo." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Function un.onInit
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Section "Programa"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${BUILD_DIR}/${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not recursive: a library the user put beside the program stays, and so does its folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
