<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message><source>IDS_ERROR_OCCUR_DESC_%1</source><translation>An Error Occurred. Please contact %2 for help. 

Error info:&quot;%1&quot;</translation></message>
</context>
<context>
    <name>ItemModelMainTree</name>
    <message><source>IDS_ROOT_DEVICE</source><translation>Devices</translation></message>
    <message><source>IDS_ROOT_LOCALDB</source><translation>Local Databases</translation></message>
</context>
</TS>
