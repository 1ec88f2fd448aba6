@echo off
@SET BDS=C:\Studio\23.0
@SET ROOT=%BDS%
@SET Path=C:\Windows;%BDS%\bin
@SET FROMPROJ=batch wins
