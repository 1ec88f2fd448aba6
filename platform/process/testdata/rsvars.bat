@echo off
rem sets the compiler environment
@SET BDS=C:\Program Files (x86)\Embarcadero\Studio\23.0
@SET FrameworkDir=C:\Windows\Microsoft.NET
@SET PATH=%FrameworkDir%;%BDS%\bin;%PATH%
@set "QUOTED=a b" ignored
SET PERCENT=100%% %UNDEFINED_LUMENAR_X%end
SET LUMENAR_DROP=
SET lumenar_case=lower
echo not a set line
