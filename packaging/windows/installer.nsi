; The Windows installer (makensis, from packaging/windows/make-packages.cmake):
;   the VST3 into %CommonProgramFiles%\VST3, where every VST3 host looks;
;   the CLAP into %CommonProgramFiles%\CLAP, where every CLAP host looks;
;   the stand-alone program, velmarind-gate.exe, README and licences into
;   %ProgramFiles%\Korvel Audio\Velmarind Noisegate, with a Start menu entry and an
;   uninstaller registered with Windows. /S installs (and uninstalls) silently.
; Installing again upgrades in place, in the folder the last install chose (a folder
; chosen anew takes the files over from the old one). The uninstaller removes what it
; installed, and of the folders only those it made.
; Defines: VERSION, STAGE (the unpacked zip's folder), OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh

!define PRODUCT "Velmarind Noisegate"
!define COMPANY "Korvel Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmarindNoisegate"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${COMPANY}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${COMPANY}"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}\LICENCES.txt"

; The program's files in its folder, and the folder when nothing else is left in it.
!macro RemoveProgramFiles FOLDER
  Delete "${FOLDER}\${PRODUCT}.exe"
  Delete "${FOLDER}\velmarind-gate.exe"
  Delete "${FOLDER}\README.md"
  Delete "${FOLDER}\changelog.txt"
  Delete "${FOLDER}\LICENCES.txt"
  Delete "${FOLDER}\Uninstall.exe"
  RMDir "${FOLDER}"
!macroend

; Sets VAR to 1 if FOLDER is missing (the install is about to make it), else to what an
; earlier install recorded under NAME: whether it made the folder.
!macro RecordMadeFolder VAR FOLDER NAME
  ReadRegDWORD ${VAR} HKLM "${UNINSTALL_KEY}" "${NAME}"
  ${IfNot} ${FileExists} "${FOLDER}\*.*"
    StrCpy ${VAR} 1
  ${EndIf}
  ${If} ${VAR} == ""
    StrCpy ${VAR} 0
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  SetShellVarContext all

  ; An earlier install in another folder: its program files go, so that one copy and one
  ; uninstaller are left, this one's.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    !insertmacro RemoveProgramFiles "$0"
    ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "MadeParentFolder"
    ${If} $1 == 1
      RMDir "$0\.."
    ${EndIf}
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "MadeParentFolder"
  ${EndIf}
  !insertmacro RecordMadeFolder $2 "$COMMONFILES64\VST3" "MadeVST3Folder"
  !insertmacro RecordMadeFolder $3 "$COMMONFILES64\CLAP" "MadeCLAPFolder"
  !insertmacro RecordMadeFolder $4 "$INSTDIR\.." "MadeParentFolder"

  SetOutPath "$COMMONFILES64\VST3"
  File /r "${STAGE}\VST3\${PRODUCT}.vst3"

  SetOutPath "$COMMONFILES64\CLAP"
  File "${STAGE}\CLAP\${PRODUCT}.clap"

  SetOutPath "$INSTDIR"
  File "${STAGE}\${PRODUCT}.exe"
  File "${STAGE}\velmarind-gate.exe"
  File "${STAGE}\README.md"
  File "${STAGE}\changelog.txt"
  File "${STAGE}\LICENCES.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PRODUCT}.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadeVST3Folder" $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadeCLAPFolder" $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadeParentFolder" $4
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "MadeVST3Folder"
  ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "MadeCLAPFolder"
  ReadRegDWORD $4 HKLM "${UNINSTALL_KEY}" "MadeParentFolder"

  RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
  ${If} $2 == 1
    RMDir "$COMMONFILES64\VST3"
  ${EndIf}
  Delete "$COMMONFILES64\CLAP\${PRODUCT}.clap"
  ${If} $3 == 1
    RMDir "$COMMONFILES64\CLAP"
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !insertmacro RemoveProgramFiles "$INSTDIR"
  ${If} $4 == 1
    RMDir "$INSTDIR\.."
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
