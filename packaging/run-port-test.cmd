@echo off
rem Double-click this file to run port-test once. It runs the port-test.exe
rem beside it, so that the KALDRIX.dll beside them is the one used, keeps
rem the run's lines and what they mean in a new report file in your user
rem folder, shows the report, and waits for a key so that the window stays
rem open. It ends with port-test.exe's exit status.
rem
rem Written for cmd.exe of Windows 7 and later, with nothing but cmd's own
rem commands. A folder's name may hold spaces, ( ) & ' % ! ^: every path is
rem used in double quotes, and printed through a FOR variable, which cmd does
rem not parse again; delayed expansion stays off, so ! is an ordinary
rem character. (Wine's cmd drops a % from %~dp0, which Microsoft's cmd keeps.)
setlocal EnableExtensions DisableDelayedExpansion

rem This script's own folder, with its trailing backslash, whatever the
rem current folder is; taken first, before anything can change it.
set "here=%~dp0"
set "program=%here%port-test.exe"
set "version=@PROJECT_VERSION@"

if exist "%program%" goto program_found
for %%f in ("%here%") do echo port-test.exe is not in %%~f
echo It belongs in the same folder as this script, with KALDRIX.dll.
echo.
pause
exit /b 1

:program_found
rem The user's own folder always exists and the user can write to it; the
rem program's folder may be under Program Files, and the Desktop may have
rem moved. Each run gets a new file, so no earlier report is lost.
set /a number=1
:next_report_name
set "report=%USERPROFILE%\port-test-report-%number%.txt"
if not exist "%report%" goto report_named
set /a number+=1
goto next_report_name
:report_named

for /f "delims=" %%v in ('ver') do set "windows_version=%%v"
rem A 32-bit cmd on 64-bit Windows (WOW64) sees x86 here, and the real
rem processor in PROCESSOR_ARCHITEW6432.
set "processor=%PROCESSOR_ARCHITECTURE%"
if defined PROCESSOR_ARCHITEW6432 set "processor=%PROCESSOR_ARCHITEW6432%"
set "windows_bits=64-bit"
if /i "%processor%"=="x86" set "windows_bits=32-bit"
set "library=KALDRIX.dll: beside port-test.exe"
if not exist "%here%KALDRIX.dll" set "library=KALDRIX.dll: NOT beside port-test.exe (Windows then looks for it elsewhere)"

>"%report%" echo port-test %version% run report
>>"%report%" echo Date and time: %DATE% %TIME%
for %%f in ("%here%") do >>"%report%" echo Folder: %%~f
>>"%report%" echo %library%
>>"%report%" echo Windows: %windows_version%, %windows_bits% (processor %processor%)
>>"%report%" echo.
>>"%report%" echo What port-test.exe printed:

rem Straight into the report: each line is there before the program's next
rem call into KALDRIX.dll, so a run that hangs, crashes or is ended with
rem Ctrl+C keeps every line before that call.
"%program%" >>"%report%" 2>&1
set "status=%ERRORLEVEL%"

set /a lines=0
for /f "usebackq tokens=1-3" %%a in ("%report%") do (
  if "%%a %%b %%c"=="write to port" set /a lines+=1
  if "%%a %%b %%c"=="read from port" set /a lines+=1
)
call :status_meaning
>>"%report%" echo.
>>"%report%" echo Exit status: %status_text%
>>"%report%" echo It means: %meaning%

type "%report%"
echo.
for %%f in ("%report%") do echo This report is kept in %%~f
echo.
pause
exit /b %status%

rem Sets status_text and meaning from status and lines, as the note's
rem "How a run ends" reads them.
:status_meaning
set "status_text=%status%"
set "hex_digits=0123456789ABCDEF"
set "meaning=KALDRIX.dll ended the program itself, with this status"
if "%status%"=="0" (
  if "%lines%"=="8" (
    set "meaning=every call into KALDRIX.dll returned"
  ) else (
    set "meaning=KALDRIX.dll ended the program itself, with status 0, after %lines% of the 8 lines"
  )
)
rem An exception code (0x8... or 0xC...) is negative as a 32-bit number.
set /a "severity=(status >> 28) & 15"
if not "%severity%"=="8" if not "%severity%"=="12" exit /b
set "hex="
for %%s in (28 24 20 16 12 8 4 0) do call :hex_digit %%s
set "status_text=%status% (0x%hex%)"
set "meaning=it crashed: the code in its process raised exception 0x%hex%"
if "%hex%"=="C0000005" set "meaning=it crashed: an access violation, code in its process used memory it may not use"
if "%hex%"=="C000013A" set "meaning=it was ended with Ctrl+C while a call into KALDRIX.dll had not returned"
if "%hex%"=="C0000135" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL that KALDRIX.dll needs, was not found"
if "%hex%"=="C000007B" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL it needs, is not a 32-bit DLL"
if "%hex%"=="C0000139" set "meaning=Windows could not start it: KALDRIX.dll does not export hid_OpenDevice, hid_write and hid_read by these names"
exit /b

:hex_digit
set /a "digit=(status >> %1) & 15"
call set "hex=%%hex%%%%hex_digits:~%digit%,1%%"
exit /b
