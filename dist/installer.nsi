; Bramblink's per-user setup: installs into the person's own program folder without asking for an
; administrator, replaces a running copy in place (quitting it as the tray's Çıkış does) and
; uninstalls from Settings > Apps. dist/make_installer.py builds it with these defines:
;   VERSION   the release version, three numbers (1.2.3)
;   FILES     the folder holding bramblink.exe, phone.exe, README.txt, THIRD-PARTY-NOTICES.txt
;   ICON      the program's icon file
;   OUTFILE   the setup program to write
; Switches: /S silent; /D=FOLDER the install folder (last, unquoted); for the uninstaller /S and
; /PURGE (also remove the settings under HKCU\Software\Bramblink and the log).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; The extracted files take the time of the install, and the setup program holds no build times.
SetDateSave off

!ifndef VERSION | FILES | ICON | OUTFILE
  !error "VERSION, FILES, ICON and OUTFILE must be defined (see dist/make_installer.py)"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "Bramblink"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Bramblink"
!define SETTINGS_KEY "Software\Bramblink"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define CONTROL_CLASS "BramblinkControlWindowClass"
!define WM_COMMAND_ 0x111
!define ID_TRAY_QUIT 1003
!define QUIT_WAIT_MS 10000
!define SETUP_MUTEX "Local\Bramblink.Setup"
; Staging folders inside the install folder: on the same volume, so that putting the new files in
; place is a rename that needs no room and cannot stop halfway through a file.
!define NEW_DIR "~bramblink-new"
!define OLD_DIR "~bramblink-old"

; Exit codes beside NSIS's own (1: cancelled, 2: aborted).
!define EXIT_NEWER_INSTALLED 3
!define EXIT_STILL_RUNNING 4
!define EXIT_SETUP_RUNNING 5
!define EXIT_COPY_FAILED 6

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Bramblink"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Bramblink ${VERSION} Kurulumu"
!define MUI_WELCOMEPAGE_TEXT "Bramblink, telefonunuzu bu bilgisayar için bir uzaktan kumandaya çevirir.$\r$\n$\r$\nKurulum yönetici izni istemez; Bramblink yalnızca sizin hesabınıza kurulur ve bitince bildirim alanında çalışmaya başlar.$\r$\n$\r$\nÇalışan bir Bramblink varsa kurulum onu kapatır, yenisini kurar ve ayarlarınızı korur."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Bramblink bu klasöre kurulacak. Başka bir klasör seçebilirsiniz."
!define MUI_FINISHPAGE_TITLE "Bramblink Kuruldu"
!define MUI_FINISHPAGE_TEXT "Bramblink çalışıyor: simgesi saatin yanındaki bildirim alanında.$\r$\n$\r$\nBaşlat menüsünde “Bramblink” olarak bulunur; kaldırmak için Ayarlar > Uygulamalar."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Bramblink bu klasörden kaldırılacak. Çalışıyorsa önce kapatılır."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Ayarlarınız (Yeni Telefonlara Sor ve tanınan telefonlar) yeniden kurulum için saklanır. Onları da silmek için işaretleyin."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Turkish"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_TURKISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_TURKISH} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_TURKISH} "FileDescription" "Bramblink Kurulumu"
VIAddVersionKey /LANG=${LANG_TURKISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TURKISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TURKISH} "LegalCopyright" "Bramblink"

Var quitCopy     ; 1 when this setup quit a running copy, which it starts again if it must give up
Var placed       ; how many files are in place from the new version

; -- what setup and uninstaller share ------------------------------------------------------------

; One setup or uninstaller at a time in the session: a second one says so and ends.
!macro oneAtATime un
Function ${un}oneAtATime
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 = 183  ; ERROR_ALREADY_EXISTS
    MessageBox MB_ICONEXCLAMATION|MB_OK "Bramblink kurulumu zaten çalışıyor. Önce onun bitmesini bekleyin." /SD IDOK
    SetErrorLevel ${EXIT_SETUP_RUNNING}
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro oneAtATime ""
!insertmacro oneAtATime "un."

; Asks the running copy to quit as its tray's Çıkış does and waits up to 10 s for its process to
; end. Leaves 1 in $0 when a copy was running and ended, 0 when none ran, -1 when it is still
; running.
!macro quitRunningCopy un
Function ${un}quitRunningCopy
  StrCpy $0 0
  FindWindow $1 "${CONTROL_CLASS}"
  ${If} $1 = 0
    Return
  ${EndIf}
  System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2) i'
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r2) p .r3'  ; SYNCHRONIZE
  System::Call 'user32::PostMessageW(p r1, i ${WM_COMMAND_}, p ${ID_TRAY_QUIT}, p 0) i'
  ${If} $3 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r3, i ${QUIT_WAIT_MS}) i .r4'
    System::Call 'kernel32::CloseHandle(p r3)'
  ${Else}
    ; The process could not be opened: its window going away is the sign that it ended.
    StrCpy $4 1
    ${For} $5 1 100
      Sleep 100
      System::Call 'user32::IsWindow(p r1) i .r6'
      ${If} $6 = 0
        StrCpy $4 0
        ${Break}
      ${EndIf}
    ${Next}
  ${EndIf}
  ${If} $4 = 0  ; WAIT_OBJECT_0
    StrCpy $0 1
  ${Else}
    StrCpy $0 -1
  ${EndIf}
FunctionEnd
!macroend
!insertmacro quitRunningCopy ""
!insertmacro quitRunningCopy "un."

!macro stillRunning
  MessageBox MB_ICONSTOP|MB_OK "Çalışan Bramblink 10 saniye içinde kapanmadı. Bildirim alanındaki Bramblink simgesinden “Çıkış” ile kapatıp yeniden deneyin." /SD IDOK
  SetErrorLevel ${EXIT_STILL_RUNNING}
!macroend

; -- setup ---------------------------------------------------------------------------------------

Function .onInit
  Call oneAtATime
  ReadRegStr $0 HKCU "${UNINST_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "${VERSION}" $0 $1
    ${If} $1 = 2  ; this setup is older than what is installed
      MessageBox MB_ICONSTOP|MB_OK "Bu bilgisayarda Bramblink $0 kurulu; bu kurulum daha eski bir sürüm (${VERSION}). Eski sürüme dönmek için önce Bramblink'i Ayarlar > Uygulamalar'dan kaldırın." /SD IDOK
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; Puts back what the failed swap moved: every old file returns, so the old install runs as before.
Function putBackOldFiles
  !macro putBack name
    ${If} ${FileExists} "$INSTDIR\${OLD_DIR}\${name}"
      Delete "$INSTDIR\${name}"
      Rename "$INSTDIR\${OLD_DIR}\${name}" "$INSTDIR\${name}"
    ${EndIf}
  !macroend
  !insertmacro putBack "bramblink.exe"
  !insertmacro putBack "phone.exe"
  !insertmacro putBack "README.txt"
  !insertmacro putBack "THIRD-PARTY-NOTICES.txt"
  !insertmacro putBack "uninstall.exe"
FunctionEnd

; Gives up: the staged files go, the old install stays as it was and, if this setup quit it, runs
; again.
Function giveUp
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR\${NEW_DIR}"
  RMDir /r "$INSTDIR\${OLD_DIR}"
  RMDir "$INSTDIR"
  ${If} $quitCopy = 1
  ${AndIf} ${FileExists} "$INSTDIR\bramblink.exe"
    Exec '"$INSTDIR\bramblink.exe"'
  ${EndIf}
FunctionEnd

Function .onInstFailed
  Call giveUp
FunctionEnd

; Moves one new file into place, the old one aside first; on failure puts everything back.
!macro placeFile name
  ${If} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    Rename "$INSTDIR\${name}" "$INSTDIR\${OLD_DIR}\${name}"
    ${If} ${Errors}
      Goto swapFailed
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR\${NEW_DIR}\${name}" "$INSTDIR\${name}"
  ${If} ${Errors}
    Goto swapFailed
  ${EndIf}
  IntOp $placed $placed + 1
!macroend

Section "Bramblink"
  SetShellVarContext current
  StrCpy $quitCopy 0
  StrCpy $placed 0

  ; First every new file into the staging folder: a full disk stops the setup here, before the
  ; running copy is touched.
  ; An abort from here on (a file NSIS cannot write) ends with this code.
  SetErrorLevel ${EXIT_COPY_FAILED}
  RMDir /r "$INSTDIR\${NEW_DIR}"
  RMDir /r "$INSTDIR\${OLD_DIR}"
  ClearErrors
  CreateDirectory "$INSTDIR\${NEW_DIR}"
  CreateDirectory "$INSTDIR\${OLD_DIR}"
  ${If} ${Errors}
    Goto copyFailed
  ${EndIf}
  SetOutPath "$INSTDIR\${NEW_DIR}"
  SetOverwrite on
  ClearErrors
  File "${FILES}\bramblink.exe"
  File "${FILES}\phone.exe"
  File "${FILES}\README.txt"
  File "${FILES}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\${NEW_DIR}\uninstall.exe"
  ${If} ${Errors}
    Goto copyFailed
  ${EndIf}

  Call quitRunningCopy
  ${If} $0 = -1
    !insertmacro stillRunning
    Abort
  ${EndIf}
  StrCpy $quitCopy $0

  !insertmacro placeFile "bramblink.exe"
  !insertmacro placeFile "phone.exe"
  !insertmacro placeFile "README.txt"
  !insertmacro placeFile "THIRD-PARTY-NOTICES.txt"
  !insertmacro placeFile "uninstall.exe"
  SetOutPath "$INSTDIR"
  RMDir /r "$INSTDIR\${NEW_DIR}"
  RMDir /r "$INSTDIR\${OLD_DIR}"
  SetErrorLevel 0

  CreateShortcut "$SMPROGRAMS\Bramblink.lnk" "$INSTDIR\bramblink.exe" "" "$INSTDIR\bramblink.exe" 0

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\bramblink.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1

  ; The program registers autostart itself when it starts, with the path it runs from.
  Exec '"$INSTDIR\bramblink.exe"'
  Return

copyFailed:
  MessageBox MB_ICONSTOP|MB_OK "Bramblink'in dosyaları $INSTDIR klasörüne yazılamadı (disk dolu ya da klasör yazmaya kapalı olabilir). Kurulu Bramblink olduğu gibi kaldı." /SD IDOK
  SetErrorLevel ${EXIT_COPY_FAILED}
  Abort

swapFailed:
  Call putBackOldFiles
  MessageBox MB_ICONSTOP|MB_OK "Bramblink'in dosyaları yerine konamadı: biri başka bir program tarafından kullanılıyor. Kurulu Bramblink olduğu gibi kaldı; o programı kapatıp yeniden deneyin." /SD IDOK
  SetErrorLevel ${EXIT_COPY_FAILED}
  Abort
SectionEnd

; -- uninstaller ---------------------------------------------------------------------------------

Section "-un.Bramblink"
  SetShellVarContext current
  Call un.quitRunningCopy
  ${If} $0 = -1
    !insertmacro stillRunning
    Abort
  ${EndIf}

  Delete "$SMPROGRAMS\Bramblink.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "Bramblink"
  DeleteRegValue HKCU "${APPROVED_KEY}" "Bramblink"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ; Only our own files: the folder goes only when nothing else is left in it.
  Delete "$INSTDIR\bramblink.exe"
  Delete "$INSTDIR\phone.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.Ayarları da sil" secPurge
  SetShellVarContext current
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  Delete "$LOCALAPPDATA\Bramblink\bramblink.log"
  Delete "$LOCALAPPDATA\Bramblink\bramblink.log.1"
  RMDir "$LOCALAPPDATA\Bramblink"
SectionEnd

Function un.onInit
  Call un.oneAtATime
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${secPurge}
  ${EndIf}
FunctionEnd
