@echo off
rem Double-click this file to run port-test once. It runs the port-test.exe
rem beside it, so that the KALDRIX.dll beside them is the one used, keeps
rem the run's lines and what they mean in a new report file in your user
rem folder and shows the report; where no report can be kept there, the
rem lines and their meaning appear in the window instead. It then waits for
rem a key so that the window stays open, and ends with port-test.exe's exit
rem status, or with 1 where port-test.exe is not beside it.
rem
rem Written for cmd.exe of Windows 7 and later, with nothing but cmd's own
rem commands. A folder's name may hold spaces, ( ) & ' % ! ^: every path is
rem used in double quotes, and printed through a FOR variable, which cmd does
rem not parse again; delayed expansion stays off, so ! is an ordinary
rem character. (Wine's cmd drops a % from %~dp0, which Microsoft's cmd keeps.)
rem An empty line is echo: which, unlike echo., looks for no file; Wine's
rem cmd prints the ( of echo(.
setlocal EnableExtensions DisableDelayedExpansion

rem This script's own folder, with its trailing backslash, whatever the
rem current folder is; taken first, before anything can change it.
set "here=%~dp0"
set "program=%here%port-test.exe"
set "version=@PROJECT_VERSION@"

if exist "%program%" goto program_found
for %%f in ("%here%") do echo port-test.exe is not in %%~f
echo It belongs in the same folder as this script, with KALDRIX.dll.
echo If you opened this script inside the ZIP archive, unpack the whole
echo archive first (right-click it, Extract All), then run run-port-test.cmd
echo from the unpacked folder.
echo:
pause
exit /b 1

:program_found
call :take_report

for /f "delims=" %%v in ('ver') do set "windows_version=%%v"
rem A 32-bit cmd on 64-bit Windows (WOW64) sees x86 here, and the real
rem processor in PROCESSOR_ARCHITEW6432.
set "processor=%PROCESSOR_ARCHITECTURE%"
if defined PROCESSOR_ARCHITEW6432 set "processor=%PROCESSOR_ARCHITEW6432%"
set "windows_bits=64-bit"
if /i "%processor%"=="x86" set "windows_bits=32-bit"
set "library=KALDRIX.dll: beside port-test.exe"
if not exist "%here%KALDRIX.dll" set "library=KALDRIX.dll: NOT beside port-test.exe (Windows then looks for it elsewhere)"

if not defined report goto report_begun
>>"%report%" echo Date and time: %DATE% %TIME%
for %%f in ("%here%") do >>"%report%" echo Folder: %%~f
>>"%report%" echo %library%
>>"%report%" echo Windows: %windows_version%, %windows_bits% (processor %processor%)
>>"%report%" echo:
>>"%report%" echo What port-test.exe printed:
:report_begun

rem What to do if a call never returns, said before the run: with a report,
rem the window shows nothing more until the program ends; without one, the
rem lines appear below as they come, and stop at a call that has not
rem returned.
for %%f in ("%here%") do echo port-test.exe is running from %%~f
if defined report goto tell_report
echo No report is kept: %no_report%.
if defined USERPROFILE for %%f in ("%USERPROFILE%") do echo USERPROFILE names: %%~f
echo Its lines appear below.
goto told_report
:tell_report
for %%f in ("%report%") do echo Its report: %%~f
echo The report keeps every line, even if this window closes.
:told_report
echo If nothing more appears, a call into KALDRIX.dll has not returned:
echo press Ctrl+C to end it, and on Windows answer N to see how it ended.
echo:

rem Straight into the report: each line is there before the program's next
rem call into KALDRIX.dll, so a run that hangs, crashes or is ended with
rem Ctrl+C keeps every line before that call.
if defined report goto run_into_report
"%program%"
set "status=%ERRORLEVEL%"
set "lines="
goto program_ended
:run_into_report
"%program%" >>"%report%" 2>&1
set "status=%ERRORLEVEL%"
set /a lines=0
for /f "usebackq tokens=1-3" %%a in ("%report%") do (
  if "%%a %%b %%c"=="write to port" set /a lines+=1
  if "%%a %%b %%c"=="read from port" set /a lines+=1
)
:program_ended
call :status_meaning

if defined report goto show_report
echo:
echo Exit status: %status_text%
echo It means: %meaning%
echo:
echo No report was kept: %no_report%.
echo:
pause
exit /b %status%

:show_report
>>"%report%" echo:
>>"%report%" echo Exit status: %status_text%
>>"%report%" echo It means: %meaning%
type "%report%"
echo:
for %%f in ("%report%") do echo This report is kept in %%~f
echo:
pause
exit /b %status%

rem Sets report to a new file of this run's own in the user's folder, or
rem leaves it unset and says why in no_report. The user's folder is the one
rem a user can always write to; the program's folder may be under Program
rem Files, and the Desktop may have moved. A name is claimed by making the
rem folder <name>.claim, which only one launch can: mkdir fails where it
rem exists. The claim ends once the report exists, so no two launches, even
rem at the same moment, share a report, and no earlier one is written over.
:take_report
set "report="
set "no_report="
if defined USERPROFILE goto profile_named
set "no_report=USERPROFILE is not set, so there is no user folder to keep it in"
exit /b
:profile_named
if exist "%USERPROFILE%\" goto profile_found
set "no_report=the user folder named in USERPROFILE does not exist"
exit /b
:profile_found
set /a number=1
:try_report_name
set "report=%USERPROFILE%\port-test-report-%number%.txt"
set "claim=%USERPROFILE%\port-test-report-%number%.claim"
if exist "%report%" goto report_name_taken
rem ERRORLEVEL is 0 here: in a .cmd file a set that succeeds clears it, as
rem the set just above does, and Wine's mkdir leaves it as it was when it
rem succeeds. Wine 8's cmd ran the right-hand side of && and of || whatever
rem the command before did, so neither is used.
mkdir "%claim%" 2>nul
if not errorlevel 1 goto report_name_claimed
rem Another launch's claim, or its report by now; else the folder refuses.
if exist "%claim%\" goto report_name_taken
if exist "%report%" goto report_name_taken
set "report="
set "no_report=the user folder refuses a new file"
exit /b
:report_name_claimed
if exist "%report%" (
  rmdir "%claim%"
  goto report_name_taken
)
>"%report%" echo port-test %version% run report
rmdir "%claim%"
if exist "%report%" exit /b
set "report="
set "no_report=the user folder refuses a new file"
exit /b
:report_name_taken
set /a number+=1
goto try_report_name

rem Sets status_text and meaning from status and lines (unset where no
rem report counted them), as the note's "How a run ends" reads them.
:status_meaning
set "status_text=%status%"
set "hex_digits=0123456789ABCDEF"
set "meaning=KALDRIX.dll ended the program itself, with this status"
if not "%status%"=="0" goto not_zero
if not defined lines (
  set "meaning=every call into KALDRIX.dll returned if all 8 lines are above; with fewer, KALDRIX.dll ended the program itself, with status 0"
) else if "%lines%"=="8" (
  set "meaning=every call into KALDRIX.dll returned"
) else (
  set "meaning=KALDRIX.dll ended the program itself, with status 0, after %lines% of the 8 lines"
)
exit /b
:not_zero
rem cmd's own status for a program it could not start, where the report
rem shows that the program printed nothing; where no report counted the
rem lines, the window above shows whether it did.
if not "%status%"=="9009" goto not_unstartable
if defined lines if not "%lines%"=="0" goto not_unstartable
set "unstartable=Windows could not start port-test.exe itself: the file may be damaged or blocked. Unpack the archive again, after unblocking it: right-click the archive, Properties, tick Unblock"
if defined lines (
  set "meaning=%unstartable%"
) else (
  set "meaning=if no line of port-test.exe is above: %unstartable%. With lines above, KALDRIX.dll ended the program itself, with this status"
)
exit /b
:not_unstartable
rem Every status with the top bit set, negative as a 32-bit number, is an
rem exception's code.
if %status% GEQ 0 exit /b
set "hex="
for %%s in (28 24 20 16 12 8 4 0) do call :hex_digit %%s
set "status_text=%status% (0x%hex%)"
set "meaning=it crashed: the code in its process raised exception 0x%hex%"
if "%hex%"=="C0000005" set "meaning=it crashed: an access violation, code in its process used memory it may not use"
if "%hex%"=="C00000FD" set "meaning=it crashed: a stack overflow"
if "%hex%"=="C0000409" set "meaning=it crashed: the process stopped itself, after a buffer overrun or a fail-fast"
if "%hex%"=="80000003" set "meaning=it crashed: code in its process reached a breakpoint"
if "%hex%"=="E06D7363" set "meaning=it crashed: an unhandled C++ exception, from KALDRIX.dll, since port-test.exe has none of its own"
if "%hex%"=="C000013A" set "meaning=it was ended with Ctrl+C while a call into KALDRIX.dll had not returned"
if "%hex%"=="C0000135" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL that KALDRIX.dll needs, was not found"
if "%hex%"=="C000007B" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL it needs, is not a 32-bit DLL"
if "%hex%"=="C0000139" set "meaning=Windows could not start it: KALDRIX.dll does not export hid_OpenDevice, hid_write and hid_read by these names"
exit /b

:hex_digit
set /a "digit=(status >> %1) & 15"
call set "hex=%%hex%%%%hex_digits:~%digit%,1%%"
exit /b
