@echo off
rem pellwick: the image thresholding tool, run from the jar beside this file.
if defined JAVA_HOME (set "PELLWICK_JAVA=%JAVA_HOME%\bin\java") else (set "PELLWICK_JAVA=java")
"%PELLWICK_JAVA%" -Dpellwick.command=pellwick -jar "%~dp0pellwick.jar" %*
