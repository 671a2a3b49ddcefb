<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message><source>IDS_DATA_FOLDER_IN_USE_%1_%2</source><translation>Quorvane is already running with its data folder
%1

Only one copy of the program can use this folder at a time, so this one closes now. Please go on in the window that is already open.

If no copy of the program is running, on this computer or on another one that shares this folder, delete the file
%2
and start the program again.</translation></message>
    <message><source>IDS_NONE_INSTALL_ITUNES</source><translation>iTunes is required to connect iPhone. Download now?</translation></message>
    <message><source>IDS_ANDROID_CONNECT_FAIL%0:%1</source><translation>Failed to Connect to %0:%1.</translation></message>
    <message><source>IDS_WIFI_CONNECTOR_CONNECT_TIMEOUT</source><translation>Connection Timeout.Please make sure you input the WiFi connection info correctly.</translation></message>
    <message><source>IDS_ERROR_OCCUR_DESC_%1</source><translation>An Error Occurred. Please contact %2 for help. 

Error info:&quot;%1&quot;</translation></message>
</context>
<context>
    <name>ItemModelMainTree</name>
    <message><source>IDS_ROOT_DEVICE</source><translation>Devices</translation></message>
    <message><source>IDS_ROOT_LOCALDB</source><translation>Local Databases</translation></message>
</context>
<context>
    <name>AboutUsForm</name>
    <message><source>关于</source><translation>About</translation></message>
</context>
<context>
    <name>AdbClient</name>
    <message><source>IDS_ADB_NOT_STARTED_%1</source><translation>adb could not be started: %1</translation></message>
    <message><source>IDS_ADB_FAILED_%1_%2</source><translation>adb %1 failed with exit code %2.</translation></message>
    <message><source>IDS_ADB_TIMEOUT_%1_%2</source><translation>adb %1 did not end within %2 seconds and was stopped. Please unplug the phone, plug it in again and retry.</translation></message>
</context>
<context>
    <name>LocalDbSelForm</name>
    <message><source>选择要备份到哪个数据库</source><translation>Select one Database for backup</translation></message>
    <message><source>选择或输入新的数据库名称:</source><translation>Select Database or enter a new Database name:</translation></message>
    <message><source>选择现有的数据库会将短信息附加到里面,输入新的名字会创建新的本地数据库.</source><translation>Selecting current Database will merge messages;entering new DB name will create a new Database.</translation></message>
    <message><source>确定</source><translation>Confirm</translation></message>
    <message><source>取消</source><translation>Cancel</translation></message>
    <message><source>IDS_PLEASE_SELECT_DATABASE_OR_INPUT_NEW_NAME</source><translation>Select one Database or enter a new Database name</translation></message>
    <message><source>IDS_INVALID_LOCALDB_NAME</source><translation>Invalid Local Database name(can&#x27;t contain \ / : * ? &quot; &lt; &gt; |).</translation></message>
</context>
<context>
    <name>MainWindow</name>
    <message><source>IDS_MI_BACKUP_CONTACTS</source><translation>Backup Contacts</translation></message>
    <message><source>IDS_MI_PHONE_TO_PHONE</source><translation>Phone to Phone Transfer</translation></message>
    <message><source>IDS_MI_TRANSFER_TO_IOS_FROM_ANDROID</source><translation>Android to iPhone</translation></message>
    <message><source>IDS_MI_TRANSFER_TO_OTHER_IOS_FROM_IOS</source><translation>iPhone to iPhone</translation></message>
    <message><source>IDS_MI_TRANSFER_TO_IOS_FROM_LOCALDB</source><translation>Restore Contacts to iPhone</translation></message>
    <message><source>IDS_MI_EXPORT_CONTACTS</source><translation>Export Contacts to File</translation></message>
    <message><source>IDS_MI_PRINT_CONTACTS</source><translation>Print Contacts</translation></message>
    <message><source>IDS_MI_NEW_CONTACT</source><translation>Add Contact</translation></message>
    <message><source>IDS_MI_IMPORT</source><translation>Import</translation></message>
    <message><source>IDS_MI_IMPORT_FROM_FILE</source><translation>Import from File</translation></message>
    <message><source>IDS_MI_FROM_ITUNES</source><translation>Import from iTunes</translation></message>
    <message><source>IDS_MI_DEL_CONTACTS</source><translation>Delete Contact</translation></message>
    <message><source>IDS_MI_OPEN_LOCALDB_FOLDER</source><translation>Open Database Folder</translation></message>
    <message><source>Exit</source><translation>Exit</translation></message>
    <message><source>IDS_MI_CHECK_FOR_UPDATE</source><translation>Check update</translation></message>
    <message><source>IDS_MI_CONNECT_ANDROID_VIA_WIFI</source><translation>Connect Android Phone via WiFi</translation></message>
    <message><source>Help</source><translation>Help</translation></message>
    <message><source>IDS_MI_HELP</source><translation>Help</translation></message>
    <message><source>IDS_MI_FEEDBACK</source><translation>Feedback and support</translation></message>
    <message><source>IDS_MI_ABOUT</source><translation>About</translation></message>
    <message><source>IDS_MI_BACKUP_SELECTIONS</source><translation>Backup selected contacts</translation></message>
    <message><source>IDS_MI_TRANSFER_SELECTIONS_TO_OTHER_IOS_FROM_IOS</source><translation>Transfer selected contacts from iPhone to iPhone</translation></message>
    <message><source>IDS_MI_TRANSFER_SELECTIONS_TO_IOS_FROM_ANDROID</source><translation>Transfer selected contacts from Android to iPhone</translation></message>
    <message><source>IDS_MI_TRANSFER_SELECTIONS_TO_IOS_FROM_DB</source><translation>Restore selected contacts to iPhone</translation></message>
    <message><source>IDS_MI_EXPORT_SELECTIONS</source><translation>Export selected contacts</translation></message>
    <message><source>IDS_MI_PRINT_SELECTIONS</source><translation>Print selected contacts</translation></message>
    <message><source>IDS_MI_EDIT_CONTACT</source><translation>Edit Contact</translation></message>
    <message><source>IDS_MI_SET_GROUP</source><translation>Set Contact Group</translation></message>
    <message><source>IDS_MI_DEL_SELECTIONS</source><translation>Delete selected contacts</translation></message>
    <message><source>IDS_MI_UNMOUNT_DEVICE</source><translation>Disconnect Device</translation></message>
    <message><source>IDS_MI_REMOVE_LOCAL_DB</source><translation>Delete Local Database</translation></message>
    <message><source>IDS_SEARCH_KEYWORKD_%1</source><translation>Keyword:%1</translation></message>
    <message><source>IDS_IPHONE_CONNECTIONS_CONTACTS_SYNC_TIPS</source><translation>&lt;b&gt;Notes:&lt;/b&gt;&lt;br/&gt;&lt;nobr&gt;&lt;b&gt;1.&lt;/b&gt;  If your iPhone is protected with a passcode, please enter your passcode on iPhone first.&lt;/nobr&gt;&lt;br/&gt;&lt;nobr&gt;&lt;b&gt;2.&lt;/b&gt;  Turn off contacts Sync on your iPhone by 1)Settings-&amp;gt;Mail, Contacts, Calendars-&amp;gt;Account; 2) Settings-&amp;gt;iCloud&lt;/nobr&gt;&lt;br/&gt;&lt;img src=":res/iphone_setting1.jpg"/&gt;&lt;br/&gt;&lt;nobr&gt;&lt;b&gt;3.&lt;/b&gt;  Check &amp;quot;Sync Contacts&amp;quot; on iTunes.&lt;/nobr&gt;&lt;br/&gt;&lt;img src=":res/iTunes_setting1.jpg"/&gt;&lt;br/&gt;</translation></message>
    <message><source>IDS_ANDROID_ALLOW_USB_DEBUGGING_%1</source><translation>The Android phone &quot;%1&quot; is plugged in, but it does not allow USB debugging for this computer yet. Unlock the phone and accept &quot;Allow USB debugging&quot; for this computer (if the phone asks nothing, unplug it and plug it in again). Its contacts are read as soon as the phone allows it.</translation></message>
    <message><source>IDS_REFUSED_DEVICE_ID_%1</source><translation>A phone reported the id &quot;%1&quot;, which cannot be used as a file name. The phone is not read.</translation></message>
    <message><source>IDS_SELECT_IOS_TO_TRANSFER</source><translation>Select an iPhone device to continue.</translation></message>
    <message><source>IDS_IOS_TRANSFER_CANCELLED_%1</source><translation>The transfer to %1 was cancelled. The iPhone may now hold only part of the contacts sent, or only part of their details, until the transfer is repeated.</translation></message>
    <message><source>IDS_CREATE_DB_FAIL_%1</source><translation>Failed to create Local Database. Error:%1</translation></message>
    <message><source>IDS_STARTING_IMPORT_CONTACTS_FROM_DEVICE</source><translation>Loading Contacts from Device</translation></message>
    <message><source>Unknown Device</source><translation>Unknown Device</translation></message>
    <message><source>IDS_REFUSED_LOCALDB_NAME</source><translation>A Local Database name can&apos;t contain a path separator or &quot;..&quot;.</translation></message>
    <message><source>IDS_STARTING_IMPORT_CONTACTS_FROM_FILE</source><translation>Importing contacts now...</translation></message>
    <message><source>IDS_CONFIRM_DEL_SELECTIONS</source><translation>Confirm to delete selected contacts?</translation></message>
    <message><source>IDS_SUC_DEL_CONTACTS</source><translation>Successfully deleted contact.</translation></message>
    <message><source>IDS_CONFIRM_DEL_GROUP</source><translation>Confirm to delete the Group?</translation></message>
    <message><source>IDS_CONFIRM_DEL_LOCALDB</source><translation>Confirm to delete this Local Database?</translation></message>
    <message><source>IDS_DELETE_LOCALDB_SUC</source><translation>Successfully deleted Local Database.</translation></message>
    <message><source>IDS_DELETE_LOCALDB_ERROR</source><translation>An Error Occurred during deleting Local Database. Please try again.</translation></message>
    <message><source>IDS_CONFIRM_CLEAR_IOS_CONTACTS_OF_%1</source><translation>Confirm to clear all contacts of the iPhone &quot;%1&quot;?</translation></message>
    <message><source>IDS_CONFIRM_CLEAR_ANDROID_CONTACTS_OF_%1</source><translation>Confirm to clear all contacts of the Android phone &quot;%1&quot;?</translation></message>
    <message><source>IDS_ACTION_TARGET_GONE</source><translation>The phone was disconnected before the action could start. Nothing was changed.</translation></message>
    <message><source>IDS_WAITING_FOR_CANCEL</source><translation>Cancelling, please wait...</translation></message>
    <message><source>IDS_WAITING_FOR_WORKER_END</source><translation>Finishing, please wait...</translation></message>
    <message><source>IDS_BACKUP_CANCELLED_%1_HOLDS_%2</source><translation>Backup cancelled. The Local Database &quot;%1&quot; keeps what was backed up before the cancel: it now holds %2 contacts.</translation></message>
    <message><source>IDS_UPDATE_GROUP_SUC</source><translation>Successfuly set Contact Group</translation></message>
    <message><source>IDS_STARTING_EXPORT_CONTACTS_TO_FILE</source><translation>Exporting contacts to File now...</translation></message>
    <message><source>IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE</source><translation>Successfully exported %1 contacts to File.</translation></message>
    <message><source>IDS_EXPORT_REPLACE_EXISTING_%1</source><translation>%1 already exists.
Do you want to replace it?</translation></message>
</context>
<context>
    <name>simpleprotocol</name>
    <message><source>IDS_AGENT_SILENT_%1</source><translation>The phone stopped answering: nothing came from Tallowin for %1 seconds.</translation></message>
    <message><source>IDS_AGENT_TOO_SLOW_%1</source><translation>The phone answers too slowly: a line from Tallowin did not end within %1 seconds.</translation></message>
    <message><source>IDS_AGENT_LINE_TOO_LONG_%1</source><translation>The phone sent a line longer than %1 MiB; Tallowin never sends such a line, so the transfer was stopped.</translation></message>
</context>
<context>
    <name>RestoreConnection</name>
    <message><source>IDS_AGENT_FOREIGN_ID_%1</source><translation>The phone answered with a new id for a row that was not sent to it (%1). Its answer cannot be trusted, so nothing of this transfer was kept on the computer; the phone may hold part of it.</translation></message>
    <message><source>IDS_ANDROID_CONTACTS_NOT_SENT_%1</source><translation>The phone did not take all that was sent for these contacts: %1. Nothing of this transfer was kept on the computer; the phone may hold part of it.</translation></message>
</context>
<context>
    <name>AdbConnector</name>
    <message><source>IDS_NO_AGENT_IN_BUILD</source><translation>Tallowin is not installed on this phone, and this build of the program carries no copy of it to install. Please install Tallowin on the phone by hand, then connect the phone again.</translation></message>
</context>
<context>
    <name>AndroidSendChangesThread</name>
    <message><source>IDS_SYNC_START_SERVICE</source><translation>Starting Sync Service now...</translation></message>
    <message><source>IDS_SENGING_CHANGES_TO_DEVICE</source><translation>Updating device contacts now...</translation></message>
    <message><source>IDS_IOS_CONTACTS_NOT_SENT_%1</source><translation>The device did not take this contact, its changes were not sent: %1</translation></message>
    <message><source>IDS_SEND_UNKNOWN_ERROR</source><translation>Updating the phone failed for an unknown reason.</translation></message>
</context>
<context>
    <name>AndroidWIFIForm</name>
    <message><source>IDS_WIFI_FORM_INSTRUCTION</source><translation>Run Tallowin on Android phone and click Connection button to get the Wifi connection info. Now input the info to the following Text Box. </translation></message>
    <message><source> 连接</source><translation>Connect</translation></message>
    <message><source>取消</source><translation>Cancel</translation></message>
    <message><source>通过Wifi连接Android设备</source><translation>Connect Android via WiFi</translation></message>
    <message><source>IDS_WIFI_FORM_INSTALL_HINT</source><translation>If you haven&apos;t installed Tallowin on Android phone, please go the to Market (Google Play) on your Android to search Tallowin to download and install.</translation></message>
    <message><source>IDS_WIFI_SOCK_WRONG_FOR_EXAMPLE</source><translation>Input Error. Please input the correct WiFi connection info.</translation></message>
</context>
<context>
    <name>AndroidWifiConnector</name>
    <message><source>IDS_WIFI_BAD_HELLO</source><translation>The phone at this address did not answer as Tallowin does. Please check the address and that Tallowin runs on the phone.</translation></message>
</context>
<context>
    <name>BackupContactsToLocalThread</name>
    <message><source>IDS_IMPORTING_CONTACTS_TO_LOCALDB</source><translation>Backing up contacts to Local Database</translation></message>
    <message><source>IDS_SUC_IMPORT_%1_TO_LOCALDB_%2_MERGED</source><translation>Successfully backup %1 contacts to Local Database;%2 repeated contacts merged.</translation></message>
    <message><source>IDS_SUC_IMPORT_%1_TO_LOCALDB</source><translation>Successfully backup %1 contacts to Local Database.</translation></message>
</context>
<context>
    <name>DataSourceSelForm</name>
    <message><source>请选择一个 iTunes 备份:</source><translation>Please select one iTunes Backup</translation></message>
    <message><source>确定</source><translation>Confirm</translation></message>
    <message><source>取消</source><translation>Cancel</translation></message>
    <message><source>IDS_TITLE_SEL_ONE_ITUNES_BACKUP</source><translation>Please select one iTunes Backup</translation></message>
    <message><source>IDS_PLEASE_SELECT_ONE_DATASOURCE</source><translation>Please select one datasource.</translation></message>
</context>
<context>
    <name>SyncBackupThread</name>
    <message><source>IDS_MERGING_CONTACTS</source><translation>Merging contacts now...</translation></message>
    <message><source>IDS_SYNC_START_SERVICE</source><translation>Starting Sync Service now...</translation></message>
    <message><source>IDS_SEND_CHANGES_TO_ANDROID</source><translation>Updating Android device now...</translation></message>
    <message><source>IDS_SUC_TRANSFER_%1_CONTACTS_TO_ANDROID</source><translation>Successfully transferred %1 contacts to Android.</translation></message>
    <message><source>IDS_SUC_TRANSFER_%1_CONTACTS_TO_ANDROID_%2_MERGED</source><translation>Successfully transferred %1 contacts to Android,with %2 repeated contacts merged.</translation></message>
    <message><source>IDS_SEND_UNKNOWN_ERROR</source><translation>Sending to the phone failed for an unknown reason.</translation></message>
</context>
<context>
    <name>SyncRestoreThread</name>
    <message><source>IDS_SYNC_CHECK_APK</source><translation>Checking and installing Tallowin now...</translation></message>
    <message><source>IDS_SYNC_START_SERVICE</source><translation>Starting Sync Service now...</translation></message>
    <message><source>IDS_SYNC_BACKING</source><translation>Backing up Contacts now...</translation></message>
    <message><source>IDS_DAEMON_APK_OLDER_THAN_%1</source><translation>This is not the latest version of Tallowin on Android. %1 needed. Please update it from Google Play.</translation></message>
    <message><source>IDS_RECEIVING_CONTACTS_FROM_ANDROID</source><translation>Loading contacts from Android now...</translation></message>
    <message><source>IDS_SYNC_UNKNOWN_ERROR</source><translation>Reading the phone failed for an unknown reason.</translation></message>
</context>
<context>
    <name>ContactsPrinter</name>
    <message><source>IDS_PRINT_CONTACTS</source><translation>Print Contacts</translation></message>
    <message><source>IDS_PDF_WRITER_NOT_STARTED</source><translation>the PDF writer did not start</translation></message>
</context>
<context>
    <name>EditContactForm</name>
    <message><source>IDS_NEW_CONTACT</source><translation>Add New Contact</translation></message>
    <message><source>IDS_EDIT_CONTACT_%1</source><translation>Edit Contact %1</translation></message>
    <message><source>IDS_CANCEL_EDIT_CONTACT_WILL_LOST_CHANGES_CONTINUE</source><translation>Discard the editing?</translation></message>
    <message><source>IDS_ENTER_FIRSTNAME_OR_LASTNAME</source><translation>First name or Last name can&apos;t be blank.</translation></message>
    <message><source>IDS_CONTACT_NAME_%1_EXIST</source><translation>Contact %1 has already existed.</translation></message>
</context>
<context>
    <name>ExportFile</name>
    <message><source>IDS_EXPORT_FILE_NOT_WRITTEN_%1_%2</source><translation>The file %1 could not be written: %2</translation></message>
</context>
<context>
    <name>ExportToFileThread</name>
    <message><source>IDS_EXPORTING_CONTACTS_TO_FILE</source><translation>Exporting contacts to File now...</translation></message>
    <message><source>IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE</source><translation>Successfully exported %1 contacts to File.</translation></message>
    <message><source>IDS_EXPORT_PAGE_FOLDER_IS_A_FILE_%1</source><translation>The file %1 is in the way: a page is written into a folder of the chosen name. The file was kept; choose another name.</translation></message>
    <message><source>IDS_EXPORT_FOLDER_NOT_MADE_%1_%2</source><translation>The folder %1 could not be made: %2</translation></message>
</context>
<context>
    <name>GroupForm</name>
    <message><source>选择已有的组别或者输入新的组别:</source><translation>Pick a Group or enter new Group name;</translation></message>
    <message><source>IDS_CONFIRM_UNGROUP_CONTACTS</source><translation>Confirm to remove seleted member from the Group?</translation></message>
</context>
<context>
    <name>ImportContactsFromiTunesThread</name>
    <message><source>IDS_READING_CONTACTS_FROM_ITUNES</source><translation>Loading contacts from iTunes Backup...</translation></message>
    <message><source>IDS_WRITING_CONTACTS_FROM_ITUNES_TO_LOCALDB</source><translation>Importing contacts from iTunes Backup now...</translation></message>
    <message><source>IDS_SUC_IMPORT_%1_CONTACTS_FROM_ITUNES</source><translation>Successfully imported %1 contacts from iTunes Backup.</translation></message>
    <message><source>IDS_SUC_IMPORT_%1_CONTACTS_FROM_ITUNES_%2_MERGED</source><translation>Successfully imported %1 contacts from iTunes Backup,with %2 repeated contacts merged.</translation></message>
</context>
<context>
    <name>ImportContactsToLocalThread</name>
    <message><source>IDS_IMPORTING_CONTACTS_TO_DB</source><translation>Importing contacts to Local Database now...</translation></message>
    <message><source>IDS_SUC_IMPORT_%1_CONTACTS_TO_DB</source><translation>Successfully imported %1 contacts.</translation></message>
    <message><source>IDS_SUC_IMPORT_%1_CONTACTS_TO_DB_%2_MERGED</source><translation>Successfully imported %1 contacts, with %2 repeated contacts merged.</translation></message>
</context>
<context>
    <name>VCardImport</name>
    <message><source>IDS_NO_VCARD_IN_FILE</source><translation>No contact could be read from this file. It is not a vCard file, or it is damaged.</translation></message>
</context>
<context>
    <name>IOSSyncToPCThread</name>
    <message><source>IDS_RECEIVING_CONTACTS_FROM_IOS</source><translation>Loading contacts from device...</translation></message>
</context>
<context>
    <name>IOSSyncToDeviceThread</name>
    <message><source>IDS_SENDING_CONTACTS</source><translation>Transferring contacts to device now...</translation></message>
    <message><source>IDS_MERGING_CONTACTS</source><translation>Merging contacts now...</translation></message>
    <message><source>IDS_SEND_CHANGES_TO_IOS</source><translation>Updating device contacts now...</translation></message>
    <message><source>IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS</source><translation>Successfully transferred %1 contacts to device.</translation></message>
    <message><source>IDS_SUC_TRANSFER_%1_CONTACTS_TO_IOS_MERGED_%2</source><translation>Successfully transferred %1 contacts to device, with %2 repeated contacts merged.</translation></message>
    <message><source>IDS_IOS_CONTACTS_NOT_SENT_%1</source><translation>The device did not take these contacts, they were not transferred: %1</translation></message>
</context>
<context>
    <name>IOSSendChangesThread</name>
    <message><source>IDS_SENGING_CHANGES_TO_DEVICE</source><translation>Updating device contacts now...</translation></message>
    <message><source>IDS_IOS_CONTACTS_NOT_SENT_%1</source><translation>The device did not take this contact, its changes were not sent: %1</translation></message>
</context>
</TS>
