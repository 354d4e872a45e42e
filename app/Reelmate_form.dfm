object Reelmate_form: TReelmate_form
  Caption = 'Reelmate'
  BorderStyle = bsSizeToolWin
  Position = poDefaultPosOnly
  Color = clBtnFace
  Width = 600
  Height = 709
  ClientWidth = 592
  ClientHeight = 682
  Constraints.MinWidth = 600
  Constraints.MaxWidth = 600
  Constraints.MinHeight = 300
  Font.Charset = ANSI_CHARSET
  Font.Name = 'Verdana'
  Font.Height = -11
  Font.Style = []
  TabCycle = (maxp diff pilot std_v slockoff slock1 slock2 slock3 slock4 slskip slock3val slock1val vocfile output_win cdtfile)
  object top_panel: TPanel
    Align = alTop
    Left = 0
    Top = 0
    Width = 592
    Height = 153
    object Label1: TLabel
      Left = 8
      Top = 8
      Width = 123
      Height = 18
      Caption = 'Reelmate v0.1'
      Font.Height = -16
      Font.Style = [fsBold, fsItalic]
    end
    object Label2: TLabel
      Left = 8
      Top = 32
      Width = 167
      Height = 18
      Caption = 'by the Reelmate team'
      Font.Height = -16
      Font.Style = [fsItalic]
    end
    object convert_btn: TSpeedButton
      Left = 16
      Top = 80
      Width = 97
      Height = 25
      Caption = 'Try &Convert'
      Flat = True
      Font.Style = [fsBold]
      OnClick = convert_btnClick
    end
    object final_btn: TSpeedButton
      Left = 16
      Top = 112
      Width = 97
      Height = 25
      Caption = 'Make &Final'
      Flat = True
      Font.Style = [fsBold]
      OnClick = convert_btnClick
    end
    object Label11: TLabel
      Left = 128
      Top = 64
      Width = 65
      Height = 13
      Caption = 'Input VOC:'
    end
    object vocfile: TEdit
      Left = 128
      Top = 80
      Width = 193
      Height = 21
      Text = ''
    end
    object SpeedButton3: TSpeedButton
      Left = 322
      Top = 82
      Width = 18
      Height = 17
      Caption = '...'
      Flat = True
      OnClick = SpeedButton3Click
    end
    object Label10: TLabel
      Left = 128
      Top = 104
      Width = 72
      Height = 13
      Caption = 'Output CDT:'
    end
    object SpeedButton5: TSpeedButton
      Left = 322
      Top = 122
      Width = 18
      Height = 17
      Caption = '...'
      Flat = True
      OnClick = SpeedButton5Click
    end
    object Label4: TLabel
      Left = 352
      Top = 11
      Width = 44
      Height = 13
      Caption = '/maxp'
      Font.Style = [fsBold]
    end
    object maxp: TEdit
      Left = 400
      Top = 8
      Width = 33
      Height = 21
      Text = '20'
    end
    object UpDown1: TUpDown
      Left = 433
      Top = 8
      Width = 16
      Height = 21
      Associate = maxp
      Min = 0
      Max = 100
      Position = 20
    end
    object Label6: TLabel
      Left = 352
      Top = 35
      Width = 30
      Height = 13
      Caption = '/diff'
      Font.Style = [fsBold]
    end
    object diff: TEdit
      Left = 400
      Top = 32
      Width = 33
      Height = 21
      Text = '30'
    end
    object UpDown2: TUpDown
      Left = 433
      Top = 32
      Width = 16
      Height = 21
      Associate = diff
      Min = 0
      Max = 100
      Position = 30
    end
    object Label7: TLabel
      Left = 352
      Top = 59
      Width = 37
      Height = 13
      Caption = '/pilot'
      Font.Style = [fsBold]
    end
    object pilot: TEdit
      Left = 400
      Top = 56
      Width = 49
      Height = 21
      Text = '1024'
    end
    object Label8: TLabel
      Left = 352
      Top = 83
      Width = 28
      Height = 13
      Caption = '/std'
      Font.Style = [fsBold]
    end
    object std_v: TEdit
      Left = 400
      Top = 80
      Width = 33
      Height = 21
      Text = '0'
    end
    object UpDown3: TUpDown
      Left = 433
      Top = 80
      Width = 16
      Height = 21
      Associate = std_v
      Min = 0
      Max = 100
      Position = 0
    end
    object GroupBox1: TGroupBox
      Left = 456
      Top = 8
      Width = 121
      Height = 129
      Caption = 'Speedlock'
      object slockoff: TRadioButton
        Left = 8
        Top = 16
        Width = 73
        Height = 17
        Caption = 'OFF'
        Checked = True
      end
      object slock1: TRadioButton
        Left = 8
        Top = 32
        Width = 73
        Height = 17
        Caption = '/slock1'
        Font.Style = [fsBold]
      end
      object slock1val: TEdit
        Left = 80
        Top = 32
        Width = 17
        Height = 21
        Text = '2'
      end
      object UpDown4: TUpDown
        Left = 97
        Top = 32
        Width = 16
        Height = 21
        Associate = slock1val
        Min = 0
        Max = 6
        Position = 2
      end
      object slock2: TRadioButton
        Left = 8
        Top = 48
        Width = 73
        Height = 17
        Caption = '/slock2'
        Font.Style = [fsBold]
      end
      object slock3: TRadioButton
        Left = 8
        Top = 64
        Width = 73
        Height = 17
        Caption = '/slock3'
        Font.Style = [fsBold]
      end
      object slock3val: TEdit
        Left = 80
        Top = 64
        Width = 17
        Height = 21
        Text = '2'
      end
      object UpDown5: TUpDown
        Left = 97
        Top = 64
        Width = 16
        Height = 21
        Associate = slock3val
        Min = 0
        Max = 6
        Position = 2
      end
      object slock4: TRadioButton
        Left = 8
        Top = 80
        Width = 73
        Height = 17
        Caption = '/slock4'
        Font.Style = [fsBold]
      end
      object Label9: TLabel
        Left = 24
        Top = 100
        Width = 46
        Height = 13
        Caption = '/slskip'
        Font.Style = [fsBold]
      end
      object slskip: TEdit
        Left = 72
        Top = 96
        Width = 25
        Height = 21
        Text = '4'
      end
      object UpDown6: TUpDown
        Left = 97
        Top = 96
        Width = 16
        Height = 21
        Associate = slskip
        Min = 0
        Max = 99
        Position = 4
      end
    end
  end
  object cdtfile: TEdit
    Left = 128
    Top = 120
    Width = 193
    Height = 21
    Text = ''
  end
  object btm_panel: TPanel
    Align = alBottom
    Left = 0
    Top = 643
    Width = 592
    Height = 39
    object exit_btn: TSpeedButton
      Left = 8
      Top = 8
      Width = 121
      Height = 25
      Caption = 'E&xit'
      Flat = True
      Font.Style = [fsBold]
      OnClick = exit_btnClick
    end
    object Label3: TLabel
      Left = 296
      Top = 18
      Width = 292
      Height = 13
      Caption = 'Converter: VOC2TZX, by the Reelmate team'
      Font.Style = [fsItalic]
    end
  end
  object output_win: TMemo
    Align = alClient
    Left = 0
    Top = 153
    Width = 592
    Height = 490
    ReadOnly = True
    ScrollBars = ssVertical
    WordWrap = True
    Font.Name = 'Lucida Console'
    Font.Height = -11
    Font.Style = []
  end
  object OpenDlg: TOpenDialog
    DefaultExt = 'VOC'
    InitialDir = '.'
    Options = [ofHideReadOnly, ofNoChangeDir, ofFileMustExist, ofEnableSizing]
  end
  object SaveDlg: TSaveDialog
    DefaultExt = 'CDT'
    Filter = 'CPC Tape Image|*.CDT'
    InitialDir = '.'
    Options = [ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofCreatePrompt, ofEnableSizing]
  end
end
