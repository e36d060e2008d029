@echo off
rem Registers the Zelmo component and the embedded CAD server from this folder (run as administrator).
cd /d "%~dp0"
regsvr32 /s zelmo.dll
if errorlevel 1 goto failed
zelmo_cad_server.exe.so /RegServer
if errorlevel 1 goto failed
echo Zelmo is registered: CreateObject("Zelmo.Zelmo3") and CreateObject("AutoCAD.Application") work.
exit /b 0
:failed
echo Registration failed.
exit /b 1
