; The Windows installer (makensis, from packaging/windows/make-packages.cmake):
;   the VST3 into %CommonProgramFiles%\VST3, where every VST3 host looks;
;   the CLAP into %CommonProgramFiles%\CLAP, where every CLAP host looks;
;   the stand-alone program, velmarind-gate.exe, README and licences into
;   %ProgramFiles%\Korvel Audio\Velmarind Noisegate, with a Start menu entry and an
;   uninstaller registered with Windows. /S installs (and uninstalls) silently.
; Defines: VERSION, STAGE (the unpacked zip's folder), OUTFILE.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "Velmarind Noisegate"
!define COMPANY "Korvel Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmarindNoisegate"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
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

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  SetShellVarContext all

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
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all

  RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
  RMDir "$COMMONFILES64\VST3"
  Delete "$COMMONFILES64\CLAP\${PRODUCT}.clap"
  RMDir "$COMMONFILES64\CLAP"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${PRODUCT}.exe"
  Delete "$INSTDIR\velmarind-gate.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\changelog.txt"
  Delete "$INSTDIR\LICENCES.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
