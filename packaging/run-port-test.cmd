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
rem character, but for the one comparison of the report's text that turns
rem it on. (Wine's cmd drops a % from %~dp0, which Microsoft's cmd
rem keeps.) An empty line is echo: which, unlike echo., looks for no file;
rem Wine's cmd prints the ( of echo(.
setlocal EnableExtensions DisableDelayedExpansion

rem This script's own folder, with its trailing backslash, whatever the
rem current folder is; taken first, before anything can change it.
set "here=%~dp0"
set "program=%here%port-test.exe"
set "version=@PROJECT_VERSION@"
set "title=port-test %version% run report"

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

rem ver runs in a cmd of its own; under Wine, with three launches at once,
rem that start was seen to fail once (ver printed nothing), so it is tried
rem twice.
set "windows_version="
for /f "delims=" %%v in ('ver') do set "windows_version=%%v"
if not defined windows_version for /f "delims=" %%v in ('ver') do set "windows_version=%%v"
if not defined windows_version set "windows_version=version not known (ver printed nothing)"
rem A 32-bit cmd on 64-bit Windows (WOW64) sees x86 here, and the real
rem processor in PROCESSOR_ARCHITEW6432.
set "processor=%PROCESSOR_ARCHITECTURE%"
if defined PROCESSOR_ARCHITEW6432 set "processor=%PROCESSOR_ARCHITEW6432%"
set "windows_bits=64-bit"
if /i "%processor%"=="x86" set "windows_bits=32-bit"
set "library=KALDRIX.dll: beside port-test.exe"
if not exist "%here%KALDRIX.dll" set "library=KALDRIX.dll: NOT beside port-test.exe (Windows then looks for it elsewhere)"
rem Windows XP is documented to leave the program's own folder out of the
rem DLL search where its path holds a ; and for later versions it is not
rem known, so the window says so before the run.
set "semicolon="
if not "%here:;=%"=="%here%" set "semicolon=yes"

if not defined report goto report_begun
>>"%report%" echo Date and time: %DATE% %TIME%
for %%f in ("%here%") do >>"%report%" echo Folder: %%~f
>>"%report%" echo %library%
>>"%report%" echo Windows: %windows_version%, %windows_bits% (processor %processor%)
>>"%report%" echo:
>>"%report%" echo What port-test.exe printed:
:report_begun

rem Before the run: where it runs from, where its lines go, and what to do
rem if it does not end. With a report, the window shows nothing more until
rem the program ends; without one, the lines appear below as they come.
for %%f in ("%here%") do echo port-test.exe is running from %%~f
if not defined semicolon goto told_semicolon
echo The folder's name has a ; (semicolon) in it, so Windows may not use the
echo KALDRIX.dll beside port-test.exe. If KALDRIX.dll is not found, move the
echo folder to one whose name has no ; and run this again.
:told_semicolon
if defined report goto tell_report
echo No report is kept: %no_report%.
if defined USERPROFILE for %%f in ("%USERPROFILE%") do echo USERPROFILE names: %%~f
echo Its lines appear below.
goto told_report
:tell_report
for %%f in ("%report%") do echo Its report: %%~f
echo The report keeps every line, even if this window closes.
:told_report
echo If nothing more appears, port-test.exe has not ended. Its lines show how
echo far it got: with fewer than 8, a call into KALDRIX.dll has not returned;
echo with all 8, it is stuck after its last call. Press Ctrl+C to end it, and
echo on Windows answer N to see how it ended.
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
rem The program's lines as it writes them: "write to port 2: N" and "read
rem from port 0: N" at the end of a line, wherever the line starts, so that
rem text of KALDRIX.dll's before one, on the same line, neither hides it nor
rem counts, and a line of its own that merely starts like one does not.
set /a lines=0
for /f "usebackq delims=" %%l in ("%report%") do (
  set "line=%%l"
  call :count_line
)
:program_ended
call :status_meaning

if defined report goto show_report
echo:
echo Exit status: %status_text%
echo It means: %meaning%
echo:
echo No report was kept: %no_report%.
call :tell_copy_the_window
echo:
pause
exit /b %status%

:show_report
>>"%report%" echo:
>>"%report%" echo Exit status: %status_text%
>>"%report%" echo It means: %meaning%
call :check_report
type "%report%"
echo:
if defined report_complete goto report_kept
rem Not all of it reached the file: the window then says so and shows the
rem ending itself, read without the lines the report lost, and claims
rem nothing of the report.
set "lines="
set "count_lost=yes"
call :status_meaning
for %%f in ("%report%") do echo The report %%~f is incomplete:
echo not all that was written to it is there (its disk may be full).
echo Exit status: %status_text%
echo It means: %meaning%
call :tell_copy_the_window
echo:
pause
exit /b %status%
:report_kept
for %%f in ("%report%") do echo This report is kept in %%~f
if defined every_call_returned goto report_told
for %%f in ("%report%") do echo To send what happened, send %%~nxf from that folder.
echo PLACING.txt, under "Reporting a problem", says what to add and where to
echo send it.
:report_told
echo:
pause
exit /b %status%

rem What to send where there is no complete report to send.
:tell_copy_the_window
echo To send what happened, copy this window's text: select it with the mouse
echo and press Enter. PLACING.txt, under "Reporting a problem", says what to
echo add and where to send it.
exit /b

rem Sets report to a new file of this run's own in the user's folder, or
rem leaves it unset and says why in no_report. The user's folder is the one
rem a user can always write to; the program's folder may be under Program
rem Files, and the Desktop may have moved. Its number is the one after the
rem highest of the reports and claims there, so that the highest number is
rem the latest run. A name is claimed by making the folder <name>.claim,
rem which only one launch can: mkdir fails where it exists. Only the launch
rem that holds a name's claim writes that report, and a report once written
rem stays, so a report that exists once the claim is made was finished
rem before it, and is seen below. The claim ends once the report holds its
rem first line, so no two launches, even at the same moment, share a
rem report, and no earlier one is written over.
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
rem From inside the folder: Wine's cmd was seen to find nothing for a
rem wildcard in a quoted path.
set /a number=0
pushd "%USERPROFILE%"
for %%r in (port-test-report-*.txt) do (
  set "candidate=%%~nr"
  call :note_number
)
for /d %%r in (port-test-report-*.claim) do (
  set "candidate=%%~nr"
  call :note_number
)
popd
set /a number+=1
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
>"%report%" echo %title%
rem A report whose first line did not reach the file (a full disk, say) is
rem no report: it is removed while the claim still holds its name.
call :read_first_and_last_lines
if "%first_line%"=="%title%" (
  rmdir "%claim%"
  exit /b
)
if exist "%report%" del "%report%"
rmdir "%claim%"
set "report="
set "no_report=the user folder takes no new report (its disk may be full)"
exit /b
:report_name_taken
set /a number+=1
goto try_report_name

rem Raises number to the number in candidate, port-test-report-<n>, where
rem <n> is a report's: 1 to 9 digits, without a leading 0. (Wine's cmd was
rem seen to give text from elsewhere for a cut that starts past the end of
rem a value, so the length is read from a padded copy.)
:note_number
set "digits=%candidate:*port-test-report-=%"
if not defined digits exit /b
for /f "delims=0123456789" %%x in ("%digits%") do exit /b
set "padded=%digits%#########"
if not "%padded:~9,1%"=="#" exit /b
if "%digits:~0,1%"=="0" exit /b
if %digits% GTR %number% set /a number=digits
exit /b

rem Counts line, a line of the report, in lines where it ends with one of
rem the program's lines: all that follows the first "write to port 2: " or
rem "read from port 0: " in it is digits. Its double quotes go first, so
rem that the rest of it stays inside the quotes below and nothing in it is
rem parsed. (Wine's cmd cuts and replaces text in a percent expansion, but
rem not in a delayed one.)
:count_line
set "line=%line:"=%"
if not defined line exit /b
set "rest=%line:*write to port 2: =%"
if "%rest%"=="%line%" set "rest=%line:*read from port 0: =%"
if "%rest%"=="%line%" exit /b
if "%rest%"=="" exit /b
for /f "delims=0123456789" %%x in ("%rest%") do exit /b
set /a lines+=1
exit /b

rem Sets first_line and last_line to those of the report (unset for an
rem empty one). Wine's set /p reads a whole file, not its first line.
:read_first_and_last_lines
set "first_line="
set "last_line="
if not exist "%report%" exit /b
for /f "usebackq delims=" %%l in ("%report%") do (
  if not defined first_line set "first_line=%%l"
  set "last_line=%%l"
)
exit /b

rem Sets report_complete where the report holds its first line and, as its
rem last, the meaning just written: all written between them is there too.
:check_report
call :read_first_and_last_lines
setlocal EnableDelayedExpansion
set "complete="
if "!first_line!"=="!title!" if "!last_line!"=="It means: !meaning!" set "complete=yes"
endlocal & set "report_complete=%complete%"
exit /b

rem Sets status_text and meaning from status and lines (unset where no
rem report counted them, and count_lost set where the report lost some),
rem as the note's "How a run ends" reads them; and every_call_returned
rem where that is known.
:status_meaning
set "status_text=%status%"
set "every_call_returned="
set "hex_digits=0123456789ABCDEF"
set "lines_said="
if defined lines set "lines_said=, after %lines% of the 8 lines"
if defined lines if %lines% GTR 8 set "lines_said=; the report holds %lines% lines like the program's, more than its 8, so KALDRIX.dll printed some of its own"
set "ended_it=KALDRIX.dll ended the program, or it was ended from outside (for example by Task Manager), with this status%lines_said%"
if not "%status%"=="0" goto not_zero
if defined lines goto zero_with_lines_counted
set "meaning=every call into KALDRIX.dll returned if all 8 lines are above; with fewer, KALDRIX.dll ended the program itself, with status 0"
if defined count_lost set "meaning=every call into KALDRIX.dll returned, or KALDRIX.dll ended the program itself with status 0: the report lost lines, so which of them is not known"
exit /b
:zero_with_lines_counted
if not "%lines%"=="8" goto zero_not_eight
set "meaning=every call into KALDRIX.dll returned"
set "every_call_returned=yes"
exit /b
:zero_not_eight
set "meaning=KALDRIX.dll ended the program itself, with status 0%lines_said%"
if %lines% GTR 8 set "meaning=every call into KALDRIX.dll returned if the program's 8 lines are among them; with fewer, KALDRIX.dll ended the program itself, with status 0%lines_said%"
exit /b
:not_zero
set "meaning=%ended_it%"
rem cmd's own status for a program it could not start, where the report
rem shows that the program printed nothing; where no report counted the
rem lines, the window above shows whether it did.
if not "%status%"=="9009" goto not_unstartable
if defined count_lost goto not_unstartable
if defined lines if not "%lines%"=="0" goto not_unstartable
set "unstartable=Windows could not start port-test.exe itself: the file may be damaged or blocked. Unpack the archive again, after unblocking it: right-click the archive, Properties, tick Unblock"
if defined lines (
  set "meaning=%unstartable%"
) else (
  set "meaning=if no line of port-test.exe is above: %unstartable%. With lines above, %ended_it%"
)
exit /b
:not_unstartable
rem Every status with the top bit set, negative as a 32-bit number, is a
rem code from Windows: an exception's, or a failure to start.
if %status% GEQ 0 exit /b
set "hex="
for %%s in (28 24 20 16 12 8 4 0) do call :hex_digit %%s
set "status_text=%status% (0x%hex%)"
set "meaning=Windows gave the code 0x%hex%: a crash, or a failure to start; which of them is not known here"
if "%hex%"=="C0000005" set "meaning=it crashed: an access violation, code in its process used memory it may not use"
if "%hex%"=="C00000FD" set "meaning=it crashed: a stack overflow"
if "%hex%"=="C0000409" set "meaning=it crashed: the process stopped itself, after a buffer overrun or a fail-fast"
if "%hex%"=="80000003" set "meaning=it crashed: code in its process reached a breakpoint"
if "%hex%"=="E06D7363" set "meaning=it crashed: an unhandled C++ exception, from KALDRIX.dll, since port-test.exe has none of its own"
if "%hex%"=="C000013A" call :ctrl_c_meaning
if "%hex%"=="C0000135" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL that KALDRIX.dll needs, was not found"
if "%hex%"=="C000007B" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL it needs, is not a 32-bit DLL"
if "%hex%"=="C0000139" set "meaning=Windows could not start it: KALDRIX.dll does not export hid_OpenDevice, hid_write and hid_read by these names"
if "%hex%"=="C0000142" set "meaning=Windows could not start it: KALDRIX.dll, or a DLL it needs, failed to initialise, so the program did not start"
exit /b

:ctrl_c_meaning
set "meaning=it was ended with Ctrl+C while a call into KALDRIX.dll had not returned"
if "%lines%"=="8" set "meaning=it was ended with Ctrl+C after every call into KALDRIX.dll had returned: the program did not end afterwards (KALDRIX.dll may hold it while it unloads)"
if not defined lines set "meaning=it was ended with Ctrl+C: with fewer than 8 lines above, while a call into KALDRIX.dll had not returned; with all 8, after every call had returned, as the program did not end afterwards (KALDRIX.dll may hold it while it unloads)"
if defined count_lost set "meaning=it was ended with Ctrl+C, while a call into KALDRIX.dll had not returned or after every call had: the report lost lines, so which of them is not known"
exit /b

:hex_digit
set /a "digit=(status >> %1) & 15"
call set "hex=%%hex%%%%hex_digits:~%digit%,1%%"
exit /b
