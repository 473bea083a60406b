; TARN Station: the installer for a till.
;
; Puts the print and drawer programs into c:\Quelvane, where the DLL starts
; them, and the kit (DLL, header, import libraries, CMake and pkg-config
; files) with tarnctl.exe and the simulators into Program Files\TARN, and
; registers the scale service for real scales as the Windows service
; TarnScale, started by hand until [scale] in c:\Quelvane\station.ini is set.
; A print or drawer program of another origin already in c:\Quelvane is kept
; unless replacing is asked for (the checkbox, or /REPLACE when silent).
;
;   setup.exe /S [/REPLACE] [/D=C:\path]     a silent install
;   uninstall.exe /S                         a silent uninstall
;
; makensis -DVERSION=1.1.0 -DSTAGE=DIR -DOUTFILE=FILE station.nsi, where
; DIR holds program/ (what goes into the install directory), quelvane/
; (SpoolOut.exe, DrawerKick.exe) and the two file lists program.nsh and
; unprogram.nsh that packaging/kit writes.

Unicode true
SetCompressor /SOLID lzma

!ifndef VERSION | STAGE | OUTFILE
  !error "define VERSION, STAGE and OUTFILE"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define PRODUCT "TARN Station"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TARN Station"
!define QUELVANE "C:\Quelvane"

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
; A key Windows expects in every version resource.
VIAddVersionKey "LegalCopyright" ""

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

Section "TARN Interface kit and station tools" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Delete "$INSTDIR\setup.log"
  !include "${STAGE}/program.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro Note "installed ${PRODUCT} ${VERSION} into $INSTDIR"
  ${If} ${FileExists} "$INSTDIR\bin\scale-service.exe"
    ; An update finds it registered already: registered again, so its path is this one.
    ExecWait '"$INSTDIR\bin\scale-service.exe" --uninstall'
    ExecWait '"$INSTDIR\bin\scale-service.exe" --install' $0
    !insertmacro Note "registered the Windows service TarnScale (start: by hand), status $0"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "TARN"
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
; for. The registry remembers which ones are ours, for the uninstaller.
!macro QuelvaneProgram NAME
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Installed ${NAME}"
  ${If} ${FileExists} "${QUELVANE}\${NAME}"
  ${AndIf} $0 <> 1
  ${AndIfNot} ${SectionIsSelected} ${SecReplace}
    StrCpy $Kept "$Kept ${NAME}"
    !insertmacro Note "kept ${QUELVANE}\${NAME}: a program already there (/REPLACE replaces it)"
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
; Sys.log and programs of another origin stay.
!macro un.QuelvaneProgram NAME
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Installed ${NAME}"
  ${If} $0 = 1
    Delete "${QUELVANE}\${NAME}"
  ${EndIf}
!macroend

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\bin\scale-service.exe"
    ExecWait '"$INSTDIR\bin\scale-service.exe" --uninstall'  ; stops it first
  ${EndIf}
  !insertmacro un.QuelvaneProgram "SpoolOut.exe"
  !insertmacro un.QuelvaneProgram "DrawerKick.exe"
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Created Quelvane"
  ${If} $0 = 1
    RMDir "${QUELVANE}"  ; only when it is empty
  ${EndIf}
  !include "${STAGE}/unprogram.nsh"
  Delete "$INSTDIR\setup.log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
