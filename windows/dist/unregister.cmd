@echo off
rem Removes what register.cmd wrote.
cd /d "%~dp0"
regsvr32 /s /u zelmo.dll
zelmo_cad_server.exe.so /UnregServer
exit /b 0
