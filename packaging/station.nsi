; TARN Station: the installer for a till.
;
; Puts the print and drawer programs into c:\Quelvane, where the DLL starts
; them, and the kit (DLL, header, import libraries, CMake and pkg-config
; files) with tarnctl.exe, the simulators and the services for real devices
; into Program Files\TARN; on 64-bit Windows also the 64-bit kit into
; Program Files\TARN\x64, whose bin\TARN_Interface.dll is the one for 64-bit
; hosts. The Start menu gets the station panel, tarnctl and the README.
; display-service.exe is registered as the Windows service TARNDisplay,
; started on demand: it needs [display] in c:\Quelvane\station.ini first,
; and is then started (or set to start automatically) by the technician.
; The scale service for real scales is registered as the Windows service
; TarnScale, started by hand until [scale] in c:\Quelvane\station.ini is set.
; A print or drawer program of another origin already in c:\Quelvane is kept
; unless replacing is asked for (the checkbox, or /REPLACE when silent);
; replaced, it is kept as NAME.orig and put back by the uninstaller.
;
;   setup.exe /S [/REPLACE] [/D=C:\path]     a silent install
;   uninstall.exe /S                         a silent uninstall
;
; makensis -DVERSION=1.1.0 -DSTAGE=DIR -DOUTFILE=FILE [-DX64] station.nsi,
; where DIR holds program/ (what goes into the install directory), quelvane/
; (SpoolOut.exe, DrawerKick.exe), with -DX64 also x64/ (the 64-bit kit), and
; the file lists program.nsh and unprogram.nsh (kit64.nsh and unkit64.nsh)
; that packaging/kit writes.

Unicode true
SetCompressor /SOLID lzma

!ifndef VERSION | STAGE | OUTFILE
  !error "define VERSION, STAGE and OUTFILE"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define PRODUCT "TARN Station"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TARN Station"
!define QUELVANE "C:\Quelvane"
!define COMPANY "TARN Station contributors"
!define STARTMENU "$SMPROGRAMS\TARN Station"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\TARN"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${COMPANY}. MIT License."


Var Kept  ; the names of the programs of another origin left in c:\Quelvane

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; One line in the details view and in setup.log, which a silent roll-out
; can read afterwards.
!macro Note TEXT
  DetailPrint "${TEXT}"
  FileOpen $9 "$INSTDIR\setup.log" a
  FileSeek $9 0 END
  FileWrite $9 "${TEXT}$\r$\n"
  FileClose $9
!macroend

!define DISPLAY_SERVICE "TARNDisplay"

Section "TARN Interface kit and station tools" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Delete "$INSTDIR\setup.log"
  ; An update replaces the programs of running services.
  nsExec::Exec 'sc.exe stop ${DISPLAY_SERVICE}'
  Pop $0
  nsExec::Exec 'sc.exe stop TarnScale'
  Pop $0
  !include "${STAGE}/program.nsh"
  nsExec::Exec 'sc.exe create ${DISPLAY_SERVICE} binPath= "\"$INSTDIR\bin\display-service.exe\" --service" start= demand DisplayName= "TARN display service"'
  Pop $0
  ${If} $0 = 0
    !insertmacro Note "registered the service ${DISPLAY_SERVICE} (display-service.exe), started on demand once station.ini has [display]"
  ${Else}
    !insertmacro Note "the service ${DISPLAY_SERVICE} was not registered (sc.exe create: $0; registered already?)"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro Note "installed ${PRODUCT} ${VERSION} into $INSTDIR"
  ${If} ${FileExists} "$INSTDIR\bin\scale-service.exe"
    ; An update finds it registered already: registered again, so its path is this one.
    ExecWait '"$INSTDIR\bin\scale-service.exe" --uninstall'
    ExecWait '"$INSTDIR\bin\scale-service.exe" --install' $0
    !insertmacro Note "registered the Windows service TarnScale (start: by hand), status $0"
  ${EndIf}
!ifdef X64
  ${If} ${RunningX64}
    !include "${STAGE}/kit64.nsh"
    !insertmacro Note "installed the 64-bit kit into $INSTDIR\x64"
  ${EndIf}
!endif

  SetShellVarContext all
  CreateDirectory "${STARTMENU}"
  CreateShortCut "${STARTMENU}\Station panel.lnk" "$INSTDIR\bin\station.exe"
  CreateShortCut "${STARTMENU}\tarnctl.lnk" "$SYSDIR\cmd.exe" '/k "$INSTDIR\bin\tarnctl.exe" --help'
  CreateShortCut "${STARTMENU}\README.lnk" "$WINDIR\notepad.exe" '"$INSTDIR\README.md"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Replace print and drawer programs already in c:\Quelvane" SecReplace
SectionEnd

; A program is installed into c:\Quelvane when none is there, when the one
; there came from this installer (an update), or when replacing was asked
; for; a replaced program is kept as NAME.orig (one that is already there
; stays, and the program is then kept as well). The registry remembers which
; ones are ours and which were put aside, for the uninstaller.
!macro QuelvaneProgram NAME
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Installed ${NAME}"
  StrCpy $1 0  ; 1: the program there is another's and stays
  ${If} ${FileExists} "${QUELVANE}\${NAME}"
  ${AndIf} $0 <> 1
    ${IfNot} ${SectionIsSelected} ${SecReplace}
      StrCpy $1 1
      !insertmacro Note "kept ${QUELVANE}\${NAME}: a program already there (/REPLACE replaces it)"
    ${ElseIf} ${FileExists} "${QUELVANE}\${NAME}.orig"
      StrCpy $1 1
      !insertmacro Note "kept ${QUELVANE}\${NAME}: ${NAME}.orig is there already and is not overwritten"
    ${Else}
      ClearErrors
      Rename "${QUELVANE}\${NAME}" "${QUELVANE}\${NAME}.orig"
      ${If} ${Errors}
        StrCpy $1 1
        !insertmacro Note "kept ${QUELVANE}\${NAME}: it cannot be renamed to ${NAME}.orig"
      ${Else}
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Saved ${NAME}" 1
        !insertmacro Note "renamed ${QUELVANE}\${NAME} of another origin to ${NAME}.orig"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $1 = 1
    StrCpy $Kept "$Kept ${NAME}"
  ${Else}
    SetOutPath "${QUELVANE}"
    File "${STAGE}/quelvane/${NAME}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Installed ${NAME}" 1
    !insertmacro Note "installed ${QUELVANE}\${NAME}"
  ${EndIf}
!macroend

Section "-Quelvane"
  ${IfNot} ${FileExists} "${QUELVANE}\*.*"
    CreateDirectory "${QUELVANE}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Created Quelvane" 1
  ${EndIf}
  !insertmacro QuelvaneProgram "SpoolOut.exe"
  !insertmacro QuelvaneProgram "DrawerKick.exe"
  ${If} $Kept != ""
    MessageBox MB_ICONINFORMATION|MB_OK \
      "Kept in ${QUELVANE}, as they came from elsewhere:$Kept.$\r$\nRun the setup again with the replace box ticked to replace them." \
      /SD IDOK
  ${EndIf}
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REPLACE" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecReplace}
  ${EndIf}
FunctionEnd

; Removes what the installer put there and nothing else: receipts, logs,
; Sys.log and programs of another origin stay, and one that was put aside
; as NAME.orig gets its name back.
!macro un.QuelvaneProgram NAME
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Installed ${NAME}"
  ${If} $0 = 1
    Delete "${QUELVANE}\${NAME}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Saved ${NAME}"
  ${If} $0 = 1
  ${AndIf} ${FileExists} "${QUELVANE}\${NAME}.orig"
  ${AndIfNot} ${FileExists} "${QUELVANE}\${NAME}"
    Rename "${QUELVANE}\${NAME}.orig" "${QUELVANE}\${NAME}"
  ${EndIf}
!macroend

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\bin\scale-service.exe"
    ExecWait '"$INSTDIR\bin\scale-service.exe" --uninstall'  ; stops it first
  ${EndIf}
  nsExec::Exec 'sc.exe stop ${DISPLAY_SERVICE}'
  Pop $0
  nsExec::Exec 'sc.exe delete ${DISPLAY_SERVICE}'
  Pop $0
  !insertmacro un.QuelvaneProgram "SpoolOut.exe"
  !insertmacro un.QuelvaneProgram "DrawerKick.exe"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Created Quelvane"
  ${If} $0 = 1
    RMDir "${QUELVANE}"  ; only when it is empty
  ${EndIf}
  SetShellVarContext all
  Delete "${STARTMENU}\Station panel.lnk"
  Delete "${STARTMENU}\tarnctl.lnk"
  Delete "${STARTMENU}\README.lnk"
  RMDir "${STARTMENU}"
!ifdef X64
  !include "${STAGE}/unkit64.nsh"
!endif
  !include "${STAGE}/unprogram.nsh"
  Delete "$INSTDIR\setup.log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
